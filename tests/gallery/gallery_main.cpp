// vorlo_gallery OUT_DIR [--only PART_OF_NAME] [--list] [--jobs N] [--twice]: draws every registered
// view (see gallery.h) in both themes and both languages to PNG files in OUT_DIR. With --twice each
// variant is drawn again in a new scene and a picture that differs is a fault: others compare
// pictures before and after their change, so a view must draw the same on every run.
//
// The views are independent, so they are drawn by N processes of this program at once (by
// default half the cores, at most 4), each given every N-th view ("--shard K/N"); what they
// write and report is what one process drawing them all writes and reports.

#include "gallery/gallery.h"

#include "gallery/gallery_checks.h"

#include "app/data/providers/media_providers.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/ui/theme/platform_brightness.h"
#include "platform/base/debug_log.h"
#include "platform/kit/on_screen_keyboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vorlo::gallery {

namespace {
QList<View> &registry()
{
    static QList<View> list;
    return list;
}

// The phone's own light or dark is the variant's, so a "system" theme shows the variant too.
class SceneBrightness : public PlatformBrightnessNotifier {
public:
    explicit SceneBrightness(bool dark) { setState(dark); }

protected:
    bool eventFilter(QObject *, QEvent *) override { return false; }
};
} // namespace

Scene::Scene(bool dark, const QString &language, QSize size)
    : Scene(dark, language, size, std::make_shared<testing::ScriptedVoiceAIService>(),
            std::make_shared<testing::ScriptedAIService>(), std::make_shared<testing::FakeAuthService>())
{}

Scene::Scene(bool dark, const QString &language, QSize size, std::shared_ptr<testing::ScriptedVoiceAIService> voice,
             std::shared_ptr<testing::ScriptedAIService> ai, std::shared_ptr<testing::FakeAuthService> auth)
    : ScreenFixture(
        ScreenFixture::defaultNow(), size,
        {documentsFolderProvider.overrideWithValue(documentsFolder()),
         voiceAIServiceProvider.overrideWithValue(std::static_pointer_cast<VoiceAIService>(voice)),
         aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai)),
         authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
         platformBrightnessProvider.overrideWith(
             [dark](platform::Ref &) { return std::make_shared<SceneBrightness>(dark); }),
         // A picture has no sound, and a process that opened the sound system can abort
         // as it exits (the media library's exit handler races its own thread over the
         // server connection): the players of sounds and effects only record.
         focusAudioServiceProvider.overrideWith([](platform::Ref &) {
             return std::make_shared<FocusAudioService>(std::make_unique<RecordingAudioPlayer>(), documentsFolder());
         }),
         soundEffectServiceProvider.overrideWith([](platform::Ref &) {
             return std::make_shared<SoundEffectService>([] { return std::make_unique<RecordingAudioPlayer>(); });
         })},
        dark),
      voice_(std::move(voice)), ai_(std::move(ai)), auth_(std::move(auth)), language_(language), size_(size)
{
    platform::OnScreenKeyboard::instance().simulate(std::nullopt); // a view that shows one brings its own
    setLanguage(language);
}

int addView(View view)
{
    registry().append(std::move(view));
    return int(registry().size());
}

const QList<View> &views() { return registry(); }

QString documentsFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString clipPath()
{
    // The player opens files only: the clip is copied out of the resources once.
    static QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("gallery_clip.webm"));
    if (!QFileInfo::exists(path))
        QFile::copy(QStringLiteral(":/gallery/gallery_clip.webm"), path);
    return path;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    testing::ScreenFixture::settle();
    return condition();
}

} // namespace vorlo::gallery

namespace {

struct Counts {
    int written = 0;
    int faults = 0;
    int inoperable = 0;
};

QImage draw(const vorlo::gallery::View &view, vorlo::gallery::Scene &scene)
{
    view.build(scene);
    return view.atOnce ? scene.window()->grab().toImage() : scene.grab();
}

// Empty when the two pictures are the same pixel for pixel; else how many pixels differ and
// where, so that a moving part (a spinner, a cursor, a late reply) can be found.
QString difference(const QImage &first, const QImage &second)
{
    if (first.size() != second.size())
        return QStringLiteral("%1x%2, then %3x%4")
            .arg(first.width())
            .arg(first.height())
            .arg(second.width())
            .arg(second.height());
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (la[x] != lb[x]) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels in %2,%3 %4x%5")
        .arg(count)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

// The line a shard ends its output with, read by the program that started it.
constexpr char kShardTotals[] = "shard totals:";

int report(const Counts &c, const QString &out)
{
    QTextStream cout(stdout);
    cout << c.written << " pictures in " << out << '\n';
    cout.flush();
    if (c.inoperable > 0) {
        std::fprintf(stderr, "vorlo_gallery: %d controls assistive technology cannot operate\n", c.inoperable);
        return 3;
    }
    if (c.faults > 0) {
        std::fprintf(stderr, "vorlo_gallery: %d faults found by the gallery checks\n", c.faults);
        return 3;
    }
    return 0;
}

// Starts the shards and waits for all of them; their faults are printed as they come.
int drawInShards(const QString &out, const QString &only, int jobs, bool twice)
{
    std::vector<std::unique_ptr<QProcess>> shards;
    for (int k = 0; k < jobs; ++k) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{out, QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(k).arg(jobs)};
        if (!only.isEmpty())
            args << QStringLiteral("--only") << only;
        if (twice)
            args << QStringLiteral("--twice");
        p->start(QCoreApplication::applicationFilePath(), args);
        shards.push_back(std::move(p));
    }
    Counts total;
    int status = 0;
    for (auto &p : shards) {
        p->waitForFinished(-1);
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        bool counted = false;
        for (const QByteArray &line : lines) {
            if (!line.startsWith(kShardTotals))
                continue;
            const QList<QByteArray> n = line.mid(int(sizeof kShardTotals) - 1).simplified().split(' ');
            if (n.size() == 3) {
                total.written += n[0].toInt();
                total.faults += n[1].toInt();
                total.inoperable += n[2].toInt();
                counted = true;
            }
        }
        if (p->exitStatus() != QProcess::NormalExit || !counted) {
            std::fprintf(stderr, "vorlo_gallery: a drawing process ended without its pictures\n");
            status = 1;
        } else if (p->exitCode() != 0) {
            status = 1;
        }
    }
    if (status != 0)
        return status;
    return report(total, out);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace vorlo::gallery;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A text cursor that blinks is drawn or not by the wall clock: it stays on.
    QApplication::setCursorFlashTime(0);
    QStringList args = app.arguments().mid(1);
    QString only;
    bool list = false;
    QString out;
    int jobs = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    int shard = -1;
    int shards = 1;
    bool twice = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--list"))
            list = true;
        else if (args[i] == QLatin1String("--twice"))
            twice = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == QLatin1String("--jobs") && i + 1 < args.size())
            jobs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--shard") && i + 1 < args.size()) {
            const QStringList part = args[++i].split(QLatin1Char('/'));
            shard = part.value(0).toInt();
            shards = std::max(1, part.value(1).toInt());
        } else
            out = args[i];
    }
    QTextStream cout(stdout);
    if (list) {
        for (const auto &v : views())
            cout << v.name << '\n';
        return 0;
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: vorlo_gallery OUT_DIR [--only PART_OF_NAME] [--list] [--jobs N] [--twice]\n");
        return 2;
    }
    vorlo::platform::DebugLog::setEnabled(false);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "vorlo_gallery: cannot create %s\n", qPrintable(out));
        return 1;
    }
    if (shard < 0 && jobs > 1)
        return drawInShards(out, only, jobs, twice);
    int written = 0;
    int faults = 0;
    int inoperable = 0;
    for (qsizetype index = 0; index < views().size(); ++index) {
        const View &view = views().at(index);
        if (!only.isEmpty() && !view.name.contains(only))
            continue;
        if (shard >= 0 && index % shards != shard)
            continue;
        ToggleControls toggles;
        QList<QSize> sizes{kPhoneSize};
        sizes += view.extraSizes;
        for (const QSize size : sizes) {
            for (const bool dark : {false, true}) {
                for (const char *lang : {"en", "zh"}) {
                    const QString variant = QStringLiteral("%1_%2x%3_%4_%5")
                                                .arg(view.name)
                                                .arg(size.width())
                                                .arg(size.height())
                                                .arg(dark ? "dark" : "light", lang);
                    QImage picture;
                    {
                        Scene scene(dark, QString::fromLatin1(lang), size);
                        picture = draw(view, scene);
                        for (const QString &fault : checkScene(scene.window())) {
                            std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(variant), qPrintable(fault));
                            ++faults;
                        }
                        if (size == kPhoneSize && !dark && QLatin1String(lang) == QLatin1String("en"))
                            toggles = toggleControls(scene.window());
                        for (const QString &fault : checkOperable(scene.window())) {
                            std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(variant), qPrintable(fault));
                            ++inoperable;
                        }
                        for (const QString &fault : checkTabReach(scene.window())) {
                            std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(variant), qPrintable(fault));
                            ++inoperable;
                        }
                    }
                    if (twice && !view.playing) {
                        Scene again(dark, QString::fromLatin1(lang), size);
                        const QString change = difference(picture, draw(view, again));
                        if (!change.isEmpty()) {
                            std::fprintf(stderr, "gallery check: %s: drawn differently the second time: %s\n",
                                         qPrintable(variant), qPrintable(change));
                            ++faults;
                        }
                    }
                    const QString sizePart = size == kPhoneSize
                        ? QString()
                        : QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
                    const QString file = QDir(out).filePath(
                        QStringLiteral("%1%2_%3_%4.png").arg(view.name, sizePart, dark ? "dark" : "light", lang));
                    if (!picture.save(file)) {
                        std::fprintf(stderr, "vorlo_gallery: cannot write %s\n", qPrintable(file));
                        return 1;
                    }
                    ++written;
                }
            }
        }
        for (const QString &fault : checkToggles(view, toggles)) {
            std::fprintf(stderr, "gallery check: %s: %s\n", qPrintable(view.name), qPrintable(fault));
            ++inoperable;
        }
    }
    if (shard >= 0) {
        cout << kShardTotals << ' ' << written << ' ' << faults << ' ' << inoperable << '\n';
        return 0;
    }
    return report({written, faults, inoperable}, out);
}
