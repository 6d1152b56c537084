/*
 * Builds a fixed list of task records and writes the media files that some of them point to.
 * analysisRecords() is the entry point: it first has the two writers put two JPEGs and a WAV into
 * the given directory, then stores the returned paths in the records. Dates and durations are
 * constants, so results computed from the list can be compared with fixed numbers. The language
 * changes just the visible texts, while ids and times stay the same.
 */
#pragma once
// Records for the analysis tab, its record views and the daily review, around the screen
// fixture's "now" (Friday 2026-12-18 09:30): three days in a row with records (so a streak of
// 3), every kind of record, journal notes, a place, a photo, a video with its still image and a
// venting recording written as a real WAV file into `dir`.

#include "app/core/utils/audio_util.h"
#include "app/data/models/task.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace vorlo::testing {

// Returns the path whether or not the save succeeded, so `dir` must exist and be writable. An
// existing file of that name is replaced.
inline QString writeJournalPhoto(const QDir &dir, const QString &name, QColor a, QColor b)
{
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 480);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(470, 150), 70, 70);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPolygon(QPolygonF({QPointF(0, 480), QPointF(220, 230), QPointF(420, 480)}));
    // Painting has to end before the image is saved, so that the file holds the finished picture.
    p.end();
    QString path = dir.filePath(name);
    img.save(path, "JPEG", 85);
    return path;
}

// A mono 16 kHz WAV of `ms` of a soft tone, header from the audio helper.
inline QString writeVentingWav(const QDir &dir, const QString &name, int ms)
{
    // 2500 ms gives 40000 samples, which is 80000 bytes of PCM. The product is an int, so `ms`
    // must stay at or below 134217.
    const int samples = 16000 * ms / 1000;
    QByteArray pcm(qsizetype(samples) * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const auto v = qint16(3000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        // WAV samples are little-endian, low byte first: 3000 is 0x0BB8 and is stored as B8 0B.
        pcm[2 * qsizetype(i)] = char(v & 0xff);
        pcm[2 * i + 1] = char((v >> 8) & 0xff);
    }
    QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        // The header takes the size of the sample data in bytes, not the number of samples, and
        // must come before the data.
        f.write(AudioUtil::buildWavHeader(quint32(pcm.size())));
        f.write(pcm);
    }
    return path;
}

// Only exactly "zh" gives Chinese texts; another value, "zh_CN" included, gives English. The list
// is not sorted by time: the 07:30 record comes after the one from 09:20.
inline QList<Task> analysisRecords(const QString &language, const QDir &dir)
{
    using namespace std::chrono_literals;
    const bool zh = language == QLatin1String("zh");
    auto t = [zh](const char *en, const char *cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); };
    const QDate today(2026, 12, 18);
    auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    const QString photo = writeJournalPhoto(dir, QStringLiteral("desk.jpg"), QColor(0x4A90D9), QColor(0xF5A623));
    const QString still = writeJournalPhoto(dir, QStringLiteral("run_still.jpg"), QColor(0x2E7D32), QColor(0x81D4FA));
    const QString voice = writeVentingWav(dir, QStringLiteral("venting.wav"), 2500);
    QList<Task> list;
    // The subtasks add up to the planned 25 min (10 + 15), while the actual 32 min runs over the
    // plan. Designated initializers must follow the order in which the struct declares its
    // members.
    list << Task(QStringLiteral("report"), t("Write the quarterly report", "写季度报告"), 25min, at(today, 8, 0),
                 {SubTask(QStringLiteral("report_1"), t("Outline", "提纲"), 10min),
                  SubTask(QStringLiteral("report_2"), t("Draft", "初稿"), 15min)},
                 {.isCompleted = true,
                  .completedAt = at(today, 8, 40),
                  .actualDuration = 32min,
                  .journalImagePath = photo,
                  .journalLocation = t("Riverside Library, 2nd floor", "河畔图书馆二楼"),
                  .journalNote = t("Got the numbers in; the charts can wait.", "数据都填好了，图表明天再说。")});
    list << Task(QStringLiteral("focus"), t("Quick focus", "快速专注"), 25min, at(today, 8, 45), {},
                 {.isCompleted = true, .completedAt = at(today, 9, 10), .actualDuration = 25min, .isQuickFocus = true});
    // Nothing was planned here (0 min), yet 3 min were spent, so planned and actual time differ in
    // this direction too.
    list << Task(QStringLiteral("vent"), t("Venting", "倾诉"), 0min, at(today, 9, 12), {},
                 {.isCompleted = true,
                  .completedAt = at(today, 9, 15),
                  .actualDuration = 3min,
                  .journalAudioPath = voice,
                  .journalNote = t("Talked it through; feeling lighter.", "说出来了，轻松多了。"),
                  .isVenting = true});
    list << Task(
        QStringLiteral("decision"), t("Tea or coffee?", "茶还是咖啡？"), 0min, at(today, 9, 20), {},
        {.isCompleted = true, .completedAt = at(today, 9, 21), .journalNote = t("Tea", "茶"), .isDecision = true});
    // Abandoned rather than completed: it has neither a completion time nor an actual duration.
    list << Task(QStringLiteral("tidy"), t("Tidy the desk", "整理书桌"), 10min, at(today, 7, 30),
                 {SubTask(QStringLiteral("tidy_1"), t("Papers", "文件"), 10min)}, {.isAbandoned = true});
    const QDate yesterday = today.addDays(-1);
    // Start to completion is 35 min but the actual duration is 28, so the two can't stand in for
    // each other. The still is a real image; run.mp4 is just a path, and no video is written here.
    list << Task(QStringLiteral("run"), t("Morning run", "晨跑"), 30min, at(yesterday, 7, 0), {},
                 {.isCompleted = true,
                  .completedAt = at(yesterday, 7, 35),
                  .actualDuration = 28min,
                  .journalImagePath = still,
                  .journalVideoPath = dir.filePath(QStringLiteral("run.mp4")),
                  .journalMediaMirrored = true});
    list << Task(QStringLiteral("read"), t("Reading", "阅读"), 30min, at(yesterday, 20, 0), {},
                 {.isCompleted = true, .completedAt = at(yesterday, 20, 30), .actualDuration = 30min});
    // Two days before `today`, this is the earliest of the three days with completed records.
    list << Task(QStringLiteral("read2"), t("Reading", "阅读"), 20min, at(yesterday.addDays(-1), 21, 0), {},
                 {.isCompleted = true, .completedAt = at(yesterday.addDays(-1), 21, 25), .actualDuration = 24min});
    // Planned for tomorrow and neither completed nor abandoned, so it is the one record still
    // open.
    list << Task(QStringLiteral("plan"), t("Plan the trip", "规划旅行"), 45min, at(today.addDays(1), 10, 0), {});
    return list;
}

} // namespace vorlo::testing
