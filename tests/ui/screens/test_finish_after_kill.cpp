// A finish with a photo and a note, a quick focus finished, and the removal of a finished task,
// killed (SIGKILL) at each point between their writes: the test starts itself again as a child process that runs
// the finish on a store file of the test's and, at the named point, lets every write it has
// given the store reach the disk and kills itself. Started again
// on that file, the app finds the finish whole (the task completed with its note and photo,
// its points stored) or absent (the task open, no points), and no file that no record names.
//
// Child processes are this binary started with "--child <what> <point> <folder>"; main()
// sends them to runChild before QtTest sees the arguments.

#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/location_service.h"
#include "app/data/services/media_ledger.h"
#include "app/data/services/sound_effect_service.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/kit/fault_point.h"
#include "support/fake_auth_service.h"
#include "support/fake_camera.h"
#include "support/fake_location.h"
#include "support/screen_fixture.h"

#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

const QString kTaskId = QStringLiteral("task-1");

Task openTask() { return Task(kTaskId, QStringLiteral("Write report"), 25min, ScreenFixture::defaultNow(), {}); }

Task finishedWithPhoto(const QString &photo)
{
    return Task(kTaskId, QStringLiteral("Write report"), 25min, ScreenFixture::defaultNow(), {},
                {.isCompleted = true,
                 .completedAt = ScreenFixture::defaultNow(),
                 .actualDuration = 30min,
                 .journalImagePath = photo,
                 .journalNote = QStringLiteral("hello")});
}

// The app's world on the store file and documents folder of `folder`, as a restart finds it.
struct World {
    explicit World(const QString &folder)
        : documents(folder + QStringLiteral("/documents")),
          fixture(ScreenFixture::defaultNow(), {390, 844},
                  {documentsFolderProvider.overrideWithValue(documents),
                   temporaryFolderProvider.overrideWithValue(folder + QStringLiteral("/temp")),
                   authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
                   soundEffectServiceProvider.overrideWithValue(
                       std::make_shared<SoundEffectService>([] { return std::make_unique<RecordingAudioPlayer>(); })),
                   focusAudioServiceProvider.overrideWithValue(
                       std::make_shared<FocusAudioService>(std::make_unique<RecordingAudioPlayer>(), documents))},
                  false, folder + QStringLiteral("/prefs.sqlite"))
    {}
    QString documents;
    std::shared_ptr<FakeAuthService> auth = std::make_shared<FakeAuthService>();
    ScreenFixture fixture;

    std::optional<Task> stored()
    {
        for (const Task &t : fixture.container().read(taskListProvider))
            if (t.id() == kTaskId)
                return t;
        return std::nullopt;
    }
    int xp() { return fixture.container().notifier(gamificationServiceProvider)->state().currentXp(); }
    QStringList mediaFiles()
    {
        QStringList out;
        for (const char *folder : {"/media/images", "/media/videos"})
            for (const QString &name : QDir(documents + QLatin1String(folder)).entryList(QDir::Files))
                out.append(documents + QLatin1String(folder) + QLatin1Char('/') + name);
        return out;
    }
};

QString writePhoto(const QString &folder)
{
    QDir().mkpath(folder);
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::red);
    QString path = folder + QStringLiteral("/shot.jpg");
    img.save(path);
    return path;
}

// The child: runs the finish (or the removal) and kills itself at `point`; "none" lets it end.
int runChild(const QString &what, const QString &point, const QString &folder)
{
    CameraService::setInstance(std::make_unique<CameraService>(std::make_shared<FakeCameraBackend>()));
    LocationService::setInstance(
        std::make_unique<LocationService>(std::make_shared<FakeGeolocation>(), std::make_shared<FakeGeocoder>()));
    World w(folder);
    // Whatever was given to the store by then reaches the disk first: the kill finds every
    // write that could have landed, landed.
    platform::setFaultHook([point, &w](const char *reached) {
        if (point != QLatin1String(reached))
            return;
        w.fixture.preferences().waitForWrites();
        ::kill(::getpid(), SIGKILL);
    });
    w.fixture.setRoot(new QWidget); // the page the sheet opens over
    auto &c = w.fixture.container();
    if (what == QLatin1String("finish")) {
        w.fixture.setTasks({openTask()});
        w.fixture.preferences().waitForWrites();
        const QString photo = writePhoto(folder + QStringLiteral("/temp"));
        // As the run screen does: the points are awarded with the task's write.
        QFuture<bool> result = TaskCompletionSheet::show(
            c, openTask(), 30min, false, w.fixture.navigator(),
            [&c](const Task &task) { c.notifier(gamificationServiceProvider)->onTaskCompleted(task); });
        ScreenFixture::settle();
        auto *sheet = qobject_cast<TaskCompletionSheet *>(w.fixture.navigator()->topWidget());
        if (!sheet)
            return 2;
        sheet->findChild<QPushButton *>(QStringLiteral("journal_add_record"))->click();
        sheet->attachCameraResult({.path = photo});
        sheet->findChild<QPlainTextEdit *>(QStringLiteral("completion_note_field"))
            ->setPlainText(QStringLiteral("hello"));
        sheet->findChild<QPushButton *>(QStringLiteral("journal_save"))->click();
        if (!QTest::qWaitFor([&] { return result.isFinished(); }, 20000))
            return 3;
    } else if (what == QLatin1String("quickfocus")) {
        // 90 s of focus finished; "sheet open" is killed before the sheet is answered.
        auto *screen = new QuickFocusScreen(c, false);
        w.fixture.navigator()->push(screen);
        ScreenFixture::settle();
        screen->tickTimer()->setInterval(24 * 3600 * 1000); // the test counts the seconds
        screen->toggleTimer();
        for (int i = 0; i < 90; ++i)
            screen->tick();
        screen->finishFocus();
        ScreenFixture::settle();
        auto *sheet = qobject_cast<TaskCompletionSheet *>(w.fixture.navigator()->topWidget());
        if (!sheet)
            return 2;
        platform::faultPoint("quick focus: sheet open");
        sheet->findChild<QPushButton *>(QStringLiteral("journal_skip"))->click();
        if (!QTest::qWaitFor([&] { return !qobject_cast<TaskCompletionSheet *>(w.fixture.navigator()->topWidget()); },
                             20000))
            return 3;
    } else {
        // A finished task with its photo is stored; then it is removed.
        const QString photo = writePhoto(w.documents + QStringLiteral("/media/images"));
        w.fixture.setTasks({finishedWithPhoto(photo)});
        w.fixture.preferences().waitForWrites();
        c.notifier(taskListProvider)->removeTask(kTaskId);
        if (!QTest::qWaitFor(
                [&] { return !QFileInfo::exists(photo) && w.fixture.storage()->loadMediaLedger().isEmpty(); }, 20000))
            return 3;
    }
    w.fixture.preferences().waitForWrites();
    std::fflush(nullptr);
    ::_exit(0); // as a kill would: nothing is tidied
}

} // namespace

class FinishAfterKillTest : public QObject {
    Q_OBJECT

private slots:
    void finish_data();
    void finish();
    void quickFocus_data();
    void quickFocus();
    void removal_data();
    void removal();
    void sweepRemovesOnlyListedFilesInTheDocuments();
    void removalTakesOnlyItsOwnFiles();
    void clearAllTakesTheFilesOfTheTasks();

private:
    // Runs the child; true when it was killed at the point (or ended, for "none").
    bool runUntil(const QString &what, const QString &point, const QString &folder);
};

bool FinishAfterKillTest::runUntil(const QString &what, const QString &point, const QString &folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, point, folder});
    if (!child.waitForFinished(120000))
        return false;
    if (point == QLatin1String("none"))
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return child.exitStatus() == QProcess::CrashExit;
}

void FinishAfterKillTest::finish_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("outcome"); // "absent" or "whole"
    QTest::newRow("media listed, nothing copied") << "finish: media listed"
                                                  << "absent";
    QTest::newRow("photo copied, no task") << "finish: photo copied"
                                           << "absent";
    QTest::newRow("media copied, no task") << "finish: media copied"
                                           << "absent";
    QTest::newRow("task given, points not yet") << "finish: task queued"
                                                << "absent";
    QTest::newRow("task and points given, sheet not closed") << "finish: task written"
                                                             << "whole";
    QTest::newRow("not killed") << "none"
                                << "whole";
}

void FinishAfterKillTest::finish()
{
    QFETCH(QString, point);
    QFETCH(QString, outcome);
    QTemporaryDir folder;
    QVERIFY(runUntil(QStringLiteral("finish"), point, folder.path()));

    World w(folder.path()); // the restart
    ScreenFixture::settle();
    const std::optional<Task> task = w.stored();
    QVERIFY(task);
    const bool whole = task->isCompleted();
    QCOMPARE(whole, outcome == QLatin1String("whole"));
    if (whole) {
        QCOMPARE(task->journalNote(), std::optional(QStringLiteral("hello")));
        QVERIFY(task->journalImagePath());
        QCOMPARE(w.mediaFiles(), QStringList{*task->journalImagePath()});
        QCOMPARE(w.xp(), 40); // 30 minutes and 10
    } else {
        QVERIFY(!task->journalNote());
        QCOMPARE(w.mediaFiles(), QStringList()); // a copy no record names is gone
        QCOMPARE(w.xp(), 0);
    }
    QCOMPARE(w.fixture.storage()->loadMediaLedger(), QStringList());
}

void FinishAfterKillTest::quickFocus_data()
{
    QTest::addColumn<QString>("point");
    QTest::newRow("record stored, sheet not answered") << "quick focus: sheet open";
    QTest::newRow("not killed") << "none";
}

// The record is stored completed as the sheet opens: it has its points from then on.
void FinishAfterKillTest::quickFocus()
{
    QFETCH(QString, point);
    QTemporaryDir folder;
    QVERIFY(runUntil(QStringLiteral("quickfocus"), point, folder.path()));
    World w(folder.path());
    ScreenFixture::settle();
    const QList<Task> tasks = w.fixture.container().read(taskListProvider);
    QCOMPARE(tasks.size(), 1);
    QVERIFY(tasks.first().isQuickFocus() && tasks.first().isCompleted());
    QCOMPARE(w.xp(), 11); // one minute and 10
}

void FinishAfterKillTest::removal_data()
{
    QTest::addColumn<QString>("point");
    QTest::newRow("list without the task written, photo still there") << "removal: list written";
    QTest::newRow("photo removed, not yet off the ledger") << "removal: files removed";
    QTest::newRow("not killed") << "none";
}

void FinishAfterKillTest::removal()
{
    QFETCH(QString, point);
    QTemporaryDir folder;
    QVERIFY(runUntil(QStringLiteral("removal"), point, folder.path()));
    World w(folder.path());
    ScreenFixture::settle();
    QVERIFY(!w.stored());
    QCOMPARE(w.mediaFiles(), QStringList());
    QCOMPARE(w.fixture.storage()->loadMediaLedger(), QStringList());
}

// What the ledger lists is removed at start only inside the documents folder; a file it does
// not list stays, and so does one a finish of this run is still copying.
void FinishAfterKillTest::sweepRemovesOnlyListedFilesInTheDocuments()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    World w(folder.path());
    const QString listed = writePhoto(w.documents + QStringLiteral("/media/images"));
    const QString unlisted = w.documents + QStringLiteral("/media/images/kept.jpg");
    QVERIFY(QFile::copy(listed, unlisted));
    const QString outside = writePhoto(elsewhere.path());
    const QString link = w.documents + QStringLiteral("/media/images/link.jpg");
    QVERIFY(QFile::link(outside, link));
    const QString copying = w.documents + QStringLiteral("/media/images/copying.jpg");
    MediaLedger ledger(w.fixture.storage(), w.documents);
    ledger.expect({copying}).waitForFinished();
    QVERIFY(QFile::copy(listed, copying));
    w.fixture.storage()->saveMediaLedger({listed, outside, link, copying}).waitForFinished();
    ledger.sweep();
    QVERIFY(!QFileInfo::exists(listed));
    QVERIFY(QFileInfo::exists(unlisted));
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(QFileInfo::exists(copying));
    QCOMPARE(w.fixture.storage()->loadMediaLedger(), QStringList{copying});
    ledger.settle({copying});
    QCOMPARE(w.fixture.storage()->loadMediaLedger(), QStringList());
}

// A removed task's photo, video and recording go once the list without it is on disk; a file
// another task also names, or one outside the documents folder, stays.
void FinishAfterKillTest::removalTakesOnlyItsOwnFiles()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    World w(folder.path());
    const QString images = w.documents + QStringLiteral("/media/images");
    const QString own = writePhoto(images);
    const QString shared = images + QStringLiteral("/shared.jpg");
    const QString video = w.documents + QStringLiteral("/media/videos/clip.mp4");
    const QString voice = w.documents + QStringLiteral("/journal_audio/venting.wav");
    const QString outside = writePhoto(elsewhere.path());
    QDir().mkpath(QFileInfo(video).absolutePath());
    QDir().mkpath(QFileInfo(voice).absolutePath());
    QVERIFY(QFile::copy(own, shared) && QFile::copy(own, video) && QFile::copy(own, voice));
    auto withFiles = [](const QString &id, Task::Options o) {
        return Task(id, id, 10min, ScreenFixture::defaultNow(), {}, std::move(o));
    };
    w.fixture.setTasks(
        {withFiles(QStringLiteral("a"),
                   {.isCompleted = true, .journalImagePath = own, .journalVideoPath = video, .journalAudioPath = voice}),
         withFiles(QStringLiteral("b"), {.isCompleted = true, .journalImagePath = shared}),
         withFiles(QStringLiteral("c"), {.isCompleted = true, .journalImagePath = shared}),
         withFiles(QStringLiteral("d"), {.isCompleted = true, .journalVideoPath = outside})});
    auto list = w.fixture.container().notifier(taskListProvider);
    list->removeTask(QStringLiteral("a"));
    list->removeTask(QStringLiteral("b"));
    list->removeTask(QStringLiteral("d"));
    QTRY_VERIFY(!QFileInfo::exists(own) && !QFileInfo::exists(video) && !QFileInfo::exists(voice));
    QTRY_COMPARE(w.fixture.storage()->loadMediaLedger(), QStringList());
    QVERIFY(QFileInfo::exists(shared)); // "c" names it still
    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(w.fixture.container().read(taskListProvider).size(), 1);
}

// "Clear All" takes the tasks' files with them; routines and settings stay.
void FinishAfterKillTest::clearAllTakesTheFilesOfTheTasks()
{
    QTemporaryDir folder;
    World w(folder.path());
    const QString photo = writePhoto(w.documents + QStringLiteral("/media/images"));
    w.fixture.setTasks(
        {finishedWithPhoto(photo),
         Task(QStringLiteral("task-2"), QStringLiteral("other"), 5min, ScreenFixture::defaultNow(), {})});
    w.fixture.setRoutines({Routine(QStringLiteral("r1"), QStringLiteral("Morning"), 10min, {})});
    w.fixture.preferences().waitForWrites();
    w.fixture.container().notifier(taskListProvider)->clear();
    QTRY_VERIFY(!QFileInfo::exists(photo));
    QVERIFY(w.fixture.container().read(taskListProvider).isEmpty());
    QCOMPARE(w.fixture.storage()->loadRoutines().size(), 1);
}

int main(int argc, char **argv)
{
    if (argc >= 5 && QByteArray(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    QApplication app(argc, argv);
    FinishAfterKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_finish_after_kill.moc"
