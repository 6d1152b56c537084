// The completion sheet: what it shows (time difference, XP, place), what it stores on skip
// and on save (real files in a temporary documents folder), the copy-failure and double-save
// guards, the camera warm-up and its release, and video thumbnails from a real small video.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/location_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/video_thumbnail.h"
#include "support/fake_camera.h"
#include "support/fake_location.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// The library picker, scripted: each pick answers with the next path (none: dismissed).
class ScriptedPicker : public platform::MediaPicker {
public:
    // The answer is not used up by a pick: the same path comes back until a test sets another one.
    std::optional<QString> image;
    std::optional<QString> video;
    int imagePicks = 0;
    int videoPicks = 0;
    // The three numbers are ignored, so the path a test put in image comes back as it is, with no
    // resized copy made.
    QFuture<std::optional<QString>> pickImage(int, int, int) override
    {
        ++imagePicks;
        return ready(image);
    }
    QFuture<std::optional<QString>> pickVideo() override
    {
        ++videoPicks;
        return ready(video);
    }

private:
    // Builds a future that is finished before the caller sees it. The future shares its state with
    // the promise, so it outlives the local p; without finish() the promise's destructor would
    // cancel it and the pick would have no result.
    static QFuture<std::optional<QString>> ready(const std::optional<QString> &v)
    {
        QPromise<std::optional<QString>> p;
        p.start();
        p.addResult(v);
        p.finish();
        return p.future();
    }
};

// The ordinary case: 25 minutes planned, under the id "task-1" that the tests later pass to
// stored(). A given note plays the part of one written before the sheet opened.
Task plainTask(std::optional<QString> note = std::nullopt)
{
    return Task(QStringLiteral("task-1"), QStringLiteral("Write report"), 25min, ScreenFixture::defaultNow(), {},
                {.journalNote = std::move(note)});
}

// A decision has no planned time. Whether its note is absent or present matters: nullopt opens the
// sheet in its initial mode, while a present note, even an empty one, opens it in record mode.
Task decision(std::optional<QString> note)
{
    return Task(QStringLiteral("decision-1"), QStringLiteral("Tea or coffee"), 0min, ScreenFixture::defaultNow(), {},
                {.journalNote = std::move(note), .isDecision = true});
}

// One sheet on a fixture with the doubles of every service it reaches.
struct SheetWorld {
    // Both folders are declared before the fixture and so are removed after it: files the sheet
    // shows or writes stay on disk until the sheet is gone.
    QTemporaryDir documents;
    QTemporaryDir temp;
    // The doubles are shared with the services and providers that use them, so a test can still
    // change their answers after the sheet is open, as locationButton() does with the geolocation.
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<FakeCameraBackend> camera = std::make_shared<FakeCameraBackend>();
    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    std::shared_ptr<FakeGeocoder> geocoder = std::make_shared<FakeGeocoder>();
    // Not owned: it points into the player handed to the sound service. It is null until that
    // service first asks its factory for a player, so check it before use.
    RecordingAudioPlayer *player = nullptr;
    std::unique_ptr<ScreenFixture> fixture;
    // The sheet's answer: true after a skip or a save, false after a dismissal, and unfinished as
    // long as the sheet stays open.
    QFuture<bool> result;
    // Turns null by itself when the sheet is deleted, so a test never holds a dangling pointer
    // through this field.
    QPointer<TaskCompletionSheet> sheet;

    // An empty argument means the world's own documents folder. A test passes another path to make
    // the copying fail.
    explicit SheetWorld(const QString &documentsFolder = {})
    {
        // These instances are process-wide. A second world made in the same test replaces the
        // services of the first, so finish with the first sheet's camera and place before making
        // another world.
        CameraService::setInstance(std::make_unique<CameraService>(camera));
        LocationService::setInstance(std::make_unique<LocationService>(geolocation, geocoder));
        // The factory captures this, so the world must stay at one address while the sound service
        // lives. The raw pointer is taken before ownership passes to the service.
        auto sound = std::make_shared<SoundEffectService>([this] {
            auto p = std::make_unique<RecordingAudioPlayer>();
            player = p.get();
            return p;
        });
        // The overrides lead all file work into the temporary folders and replace the picker and
        // the sound, so no real library dialog opens and nothing is played aloud.
        fixture = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), QSize{390, 844},
            std::vector<platform::Override>{documentsFolderProvider.overrideWithValue(
                                                documentsFolder.isEmpty() ? documents.path() : documentsFolder),
                                            temporaryFolderProvider.overrideWithValue(temp.path()),
                                            mediaPickerProvider.overrideWithValue(picker),
                                            soundEffectServiceProvider.overrideWithValue(sound)});
        // Gives the navigator an empty page for the sheet to lie on.
        fixture->setRoot(new QWidget);
    }
    ~SheetWorld()
    {
        // The fixture goes first, because a sheet that is still open gives back its camera through
        // CameraService when it closes. Clearing the instances before that would take the fake
        // away too early; clearing them afterwards keeps them out of the next test.
        fixture.reset();
        CameraService::setInstance(nullptr);
        LocationService::setInstance(nullptr);
    }

    // Shows the sheet and lets it settle. The result is null if something else is on top of the
    // navigator, which is why several tests check it before going on.
    TaskCompletionSheet *open(const Task &task, Duration actual, bool playSound = false)
    {
        // A plain task must already be in the list, since completing it replaces the stored entry.
        // A decision is left out, because completing it adds the entry; that is how a count of one
        // proves both cases.
        if (!task.isDecision())
            fixture->setTasks({task});
        result = TaskCompletionSheet::show(fixture->container(), task, actual, playSound, fixture->navigator());
        sheet = qobject_cast<TaskCompletionSheet *>(fixture->navigator()->topWidget());
        ScreenFixture::settle();
        return sheet;
    }
    QList<Task> tasks() { return fixture->container().read(taskListProvider); }
    // Returns a copy taken at the moment of the call, so read it again after each step that may
    // write. An unknown id gives nullopt; the tests dereference the answer for "task-1" because
    // open() has put that task in the list.
    std::optional<Task> stored(const QString &id)
    {
        for (const Task &t : tasks())
            if (t.id() == id)
                return t;
        return std::nullopt;
    }
    // Finds the widget inside the completion sheet only. Buttons on a route pushed above it, such
    // as the library choice, have to be looked up through the navigator's top widget.
    void click(const QString &name)
    {
        auto *b = sheet->findChild<QWidget *>(name);
        // A failed check here leaves only this helper: it marks the test as failed, but the
        // calling test goes on with its next statement.
        QVERIFY2(b, qPrintable(name));
        // Push buttons are triggered directly. Other widgets get a real mouse click, centred
        // across and 20 pixels below the top edge, so their own mouse handling is what runs.
        if (auto *pb = qobject_cast<QPushButton *>(b))
            pb->click();
        else
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, 20));
        ScreenFixture::settle();
    }
    // Replaces the whole text. The field must exist, so click "completion_note" first or open a
    // decision that already has a note.
    void setNote(const QString &text)
    {
        sheet->findChild<QPlainTextEdit *>("completion_note_field")->setPlainText(text);
    }
};

// The suffix of the name chooses the image format. Different colours make files whose contents
// differ.
QString writeImage(const QString &dir, const QString &name, QColor color = Qt::red)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(color);
    QString path = dir + QLatin1Char('/') + name;
    img.save(path);
    return path;
}

// Base64 turns the bytes into text that QCOMPARE can compare and print when two files differ.
QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll().toBase64());
}

} // namespace

// Tests that open a sheet build their own SheetWorld, so lists, folders and scripted answers do
// not carry over. The one thing they share is the video, made once before the first test and read
// afterwards.
class TaskCompletionSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void timeDifference_data();
    void timeDifference();
    void experienceAndPlace();
    void hugeTitleIsCutBeforeLayout();
    void persistFileIntoItsFolder();
    void skipStoresCompletion_data();
    void skipStoresCompletion();
    void saveStoresTheRecord();
    void addRecordByKeyboardMovesOn();
    void blankNoteKeepsTheOldNote();
    void copyFailureKeepsTheSheetOpen();
    void doubleSaveWritesOnce();
    void decisionWithNoteOpensTheNote();
    void silentPlaceIsShownNotSkipped();
    void locationButton();
    void cameraWarmUpAndRelease();
    void skipBeforeWarmUpOpensNoCamera();
    void cameraResults();
    void libraryVideoGetsAThumbnail();
    void dismissalWritesNothing();

private:
    // Lives as long as the test object, so the clip stays on disk through the whole run and is
    // deleted at the end.
    QTemporaryDir videoDir_;
    QString video_; // a small MJPEG video made at set-up; empty when no tool could make one
};

// Qt Test runs this once before the other slots. A missing tool is no failure: video_ stays empty
// and the thumbnail test skips itself.
void TaskCompletionSheetTest::initTestCase()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty())
        return;
    const QString path = videoDir_.filePath(QStringLiteral("clip.avi"));
    QProcess p;
    // Ten frames at ten per second make one second of video. The 320 by 240 size matters, because
    // the thumbnail test expects an image of exactly that size.
    p.start(tool,
            {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=10"),
             QStringLiteral("!"), QStringLiteral("video/x-raw,width=320,height=240,framerate=10/1"),
             QStringLiteral("!"), QStringLiteral("jpegenc"), QStringLiteral("!"), QStringLiteral("avimux"),
             QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
    // The path is kept only if the tool ended within 60 seconds, reported success and left a file
    // that is not empty. A half-made clip would otherwise look like a decoding error later.
    if (p.waitForFinished(60000) && p.exitCode() == 0 && QFileInfo(path).size() > 0)
        video_ = path;
}

// Times are given in seconds so that rows can lie just beside a minute boundary, where the
// rounding shows.
void TaskCompletionSheetTest::timeDifference_data()
{
    QTest::addColumn<int>("plannedSeconds");
    QTest::addColumn<int>("actualSeconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    const QColor orange(0xFF, 0x98, 0x00), blue(0x21, 0x96, 0xF3), green(0x4C, 0xAF, 0x50);
    // 1500 s is 25 minutes and 1800 s is 30, so the difference is 30 - 25 = +5.
    QTest::newRow("25 of 30: slower") << 1500 << 1800 << "+5 min"
                                      << "slower" << orange;
    // 1559 s is cut to 25 whole minutes, so 59 seconds over the plan still count as on time.
    QTest::newRow("25:59 is on time") << 1500 << 1559 << "Perfect!"
                                      << "on time" << blue;
    // The row that fixes the order of the arithmetic: each time is cut to minutes first, so 1499 s
    // is 24 and 24 - 25 = -1. Subtracting first would leave -1 s, which cuts to zero and would
    // read as on time.
    QTest::newRow("24:59 is a minute faster") << 1500 << 1499 << "-1 min"
                                              << "faster" << green;
    // The plan is cut in the same way: 1559 s counts as 25 minutes, equal to the 1500 s used.
    QTest::newRow("planned seconds truncated") << 1559 << 1500 << "Perfect!"
                                               << "on time" << blue;
    QTest::newRow("decision: zero of zero") << 0 << 0 << "Perfect!"
                                            << "on time" << blue;
    QTest::newRow("3 faster") << 600 << 420 << "-3 min"
                              << "faster" << green;
}

void TaskCompletionSheetTest::timeDifference()
{
    QFETCH(int, plannedSeconds);
    QFETCH(int, actualSeconds);
    const auto info = TaskCompletionSheet::getTimeDiffInfo(std::chrono::seconds(plannedSeconds),
                                                           std::chrono::seconds(actualSeconds));
    // QTEST compares the value with the column of that name in the current row.
    QTEST(info.text, "text");
    QTEST(info.label, "label");
    QTEST(info.color, "color");
}

void TaskCompletionSheetTest::experienceAndPlace()
{
    // Ten points for finishing plus one for each whole minute: 10 + 25 = 35. Below, 30:59 counts
    // as 30 and gives 40, and a task of no length still earns 10.
    QCOMPARE(TaskCompletionSheet::experienceText(25min), QStringLiteral("+35 XP"));
    QCOMPARE(TaskCompletionSheet::experienceText(30min + 59s), QStringLiteral("+40 XP"));
    QCOMPARE(TaskCompletionSheet::experienceText(0s), QStringLiteral("+10 XP"));
    // Always four decimals, latitude first; an address wins.
    QCOMPARE(TaskCompletionSheet::placeText(LocationResult(31.2304, 121.4737)), QStringLiteral("31.2304, 121.4737"));
    // Short values are padded and long ones rounded, not cut: 1.5 becomes 1.5000 and -0.123456
    // becomes -0.1235.
    QCOMPARE(TaskCompletionSheet::placeText(LocationResult(1.5, -0.123456)), QStringLiteral("1.5000, -0.1235"));
    QCOMPARE(TaskCompletionSheet::placeText(LocationResult(31.2304, 121.4737, QStringLiteral("Nanjing Rd, Huangpu"))),
             QStringLiteral("Nanjing Rd, Huangpu"));
    // A null address counts as none, so the coordinates are shown instead of an empty text.
    QCOMPARE(TaskCompletionSheet::placeText(LocationResult(48.85661, 2.35222, QString())),
             QStringLiteral("48.8566, 2.3522"));
}

// A title of megabytes (a stored record, an AI reply) is cut to what can show before the sheet
// lays it out; the sheet and its scroll view carry a bounded name that begins like the title.
void TaskCompletionSheetTest::hugeTitleIsCutBeforeLayout()
{
    SheetWorld w;
    // About ten million characters, roughly 20 MB as UTF-16. Laying out a text of that size would
    // stall the sheet.
    const QString huge = QStringLiteral("Plan the move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    TaskCompletionSheet *sheet = w.open(plainTask().copyWith({.title = huge}), 20min);
    QVERIFY(sheet);
    auto *title = sheet->findChild<QLabel *>(QStringLiteral("completion_title"));
    QVERIFY(title);
    // The cut must keep the beginning, so the real words and the first of the filler are still
    // there.
    QVERIFY(title->text().startsWith(QStringLiteral("Plan the move xxx")));
    QVERIFY(title->text().size() <= platform::kDisplayChars);
    // findChildren searches the whole tree, so a widget nested deep in the sheet that took the
    // full title as its accessible name is caught too.
    for (QWidget *child : sheet->findChildren<QWidget *>())
        QVERIFY(child->accessibleName().size() <= platform::kDisplayChars);
    QVERIFY(sheet->accessibleName().size() <= platform::kDisplayChars);
}

void TaskCompletionSheetTest::persistFileIntoItsFolder()
{
    // Holds the time still at a known millisecond. That number becomes the prefix of the stored
    // file's name, which lets the test compare the exact path.
    platform::FakeClock clock(QDateTime::fromMSecsSinceEpoch(1718000000123));
    QTemporaryDir docs, src;
    const QString photo = writeImage(src.path(), QStringLiteral("photo.jpg"));
    const auto stored = TaskCompletionSheet::persistFile(photo, QStringLiteral("images"), docs.path());
    // The pattern is documents, "media", the given folder, then milliseconds, an underscore and
    // the old name. The documents folder starts empty, so persistFile has to create the folders in
    // between.
    QCOMPARE(stored.path, std::optional(docs.path() + QStringLiteral("/media/images/1718000000123_photo.jpg")));
    QVERIFY(!stored.error);
    QCOMPARE(readAll(*stored.path), readAll(photo));
    QVERIFY(QFileInfo::exists(photo)); // the source stays

    QVERIFY(!TaskCompletionSheet::persistFile(std::nullopt, QStringLiteral("images"), docs.path()).path);
    // A source that has vanished gives neither a path nor an error, the same as no source at all.
    const auto missing = TaskCompletionSheet::persistFile(src.filePath("gone.mp4"), QStringLiteral("videos"),
                                                          docs.path());
    QVERIFY(!missing.path && !missing.error); // nothing to store, not a failure

    // A documents "folder" that is a file: the copy fails and says so.
    const QString blocker = src.filePath(QStringLiteral("not-a-folder"));
    // Opening for writing creates the file, and the temporary QFile closes it at once. No "media"
    // folder can be made beneath a plain file.
    QFile(blocker).open(QIODevice::WriteOnly);
    platform::DebugLogCapture log;
    const auto failed = TaskCompletionSheet::persistFile(photo, QStringLiteral("images"), blocker);
    QVERIFY(!failed.path);
    // The error flag is what tells a failed copy from a source that was not there; the path is
    // empty in both cases.
    QVERIFY(failed.error);
    QVERIFY(log.contains(QStringLiteral("❌ Error persisting file: ")));
}

void TaskCompletionSheetTest::skipStoresCompletion_data()
{
    QTest::addColumn<bool>("isDecision");
    QTest::newRow("task is replaced") << false;
    QTest::newRow("decision is added") << true;
}

void TaskCompletionSheetTest::skipStoresCompletion()
{
    QFETCH(bool, isDecision);
    SheetWorld w;
    // The task carries an old note so that the test can see skip leave it alone; the decision has
    // none, which keeps its sheet in the initial mode with the skip button showing.
    const Task task = isDecision ? decision(std::nullopt) : plainTask(QStringLiteral("old note"));
    auto *sheet = w.open(task, isDecision ? 0s : 30min, true);
    QVERIFY(sheet);
    QVERIFY(!sheet->isRecordMode());
    QVERIFY(w.player && w.player->calls.contains(QStringLiteral("play"))); // the success sound
    // The summary of time and points belongs to plain tasks; a decision has no such widget at all.
    QCOMPARE(sheet->findChild<QWidget *>("completion_summary") != nullptr, !isDecision);
    w.click(QStringLiteral("journal_skip"));
    QVERIFY(w.result.isFinished());
    QVERIFY(w.result.result());
    // One entry in both cases: the task was replaced and not doubled, and the decision, absent
    // before, was added.
    QCOMPARE(w.tasks().size(), 1);
    const Task stored = w.tasks().first();
    QCOMPARE(stored.id(), task.id());
    QVERIFY(stored.isCompleted());
    // Equality is exact because the completion time comes from the fixture's fixed clock.
    QCOMPARE(stored.completedAt(), std::optional(ScreenFixture::defaultNow()));
    QCOMPARE(stored.actualDuration(), std::optional<Duration>(isDecision ? 0s : 30min));
    QCOMPARE(stored.journalNote(), task.journalNote());
    QVERIFY(!stored.journalLocation()); // the silent place is not stored by skip
    QVERIFY(!stored.journalImagePath());
}

void TaskCompletionSheetTest::saveStoresTheRecord()
{
    SheetWorld w;
    const QString photo = writeImage(w.temp.path(), QStringLiteral("shot.jpg"));
    // Set before the library is opened, because the pick answers at once with whatever is here.
    w.picker->image = photo;
    auto *sheet = w.open(plainTask(), 30min);
    w.click(QStringLiteral("journal_add_record"));
    QVERIFY(sheet->isRecordMode());
    QCOMPARE(sheet->locationText(), std::optional(QStringLiteral("31.2304, 121.4737"))); // the silent fetch
    // Library → photo.
    w.click(QStringLiteral("completion_gallery"));
    // The choice is a route of its own above the completion sheet, so its button is found through
    // the navigator and not with w.click().
    auto *choice = w.fixture->navigator()->topWidget();
    QCOMPARE(choice->objectName(), QStringLiteral("LibraryChoiceSheet"));
    choice->findChild<QPushButton *>("photo")->click();
    ScreenFixture::settle();
    // Until the save, the sheet shows the picked file where it lies; the copy into the documents
    // folder is made only then.
    QCOMPARE(sheet->imagePath(), std::optional(photo));
    QVERIFY(!sheet->isMirrored());
    w.click(QStringLiteral("completion_note"));
    QVERIFY(sheet->showNote());
    w.setNote(QStringLiteral("   hello  \n"));
    w.click(QStringLiteral("journal_save"));
    // With media the save first lists its copies on disk, so it ends a little later.
    QTRY_VERIFY(w.result.isFinished());
    QVERIFY(w.result.result());
    const Task stored = *w.stored(QStringLiteral("task-1"));
    QVERIFY(stored.isCompleted());
    QCOMPARE(stored.actualDuration(), std::optional<Duration>(30min));
    // The blanks and the line break around the text are trimmed before it is stored.
    QCOMPARE(stored.journalNote(), std::optional(QStringLiteral("hello")));
    QCOMPARE(stored.journalLocation(), std::optional(QStringLiteral("31.2304, 121.4737")));
    QVERIFY(!stored.journalMediaMirrored());
    QVERIFY(!stored.journalVideoPath());
    QVERIFY(stored.journalImagePath());
    const QString copy = *stored.journalImagePath();
    QVERIFY2(copy.startsWith(w.documents.path() + QStringLiteral("/media/images/")), qPrintable(copy));
    // Only the end of the name is checked, because a time in milliseconds stands in front of it.
    QVERIFY(copy.endsWith(QStringLiteral("_shot.jpg")));
    // The photo is copied byte for byte, not encoded again.
    QCOMPARE(readAll(copy), readAll(photo));
}

// By keyboard: "Add Record" goes with its row, and the focus moves on to the record's first
// action instead of to nowhere.
void TaskCompletionSheetTest::addRecordByKeyboardMovesOn()
{
    SheetWorld w;
    auto *sheet = w.open(plainTask(), 30min);
    // Qt reports a focus widget only while one of the application's windows is active, so the test
    // waits for that before it sends keys.
    w.fixture->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.fixture->window()));
    auto *add = sheet->findChild<QPushButton *>(QStringLiteral("journal_add_record"));
    QVERIFY(add);
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Space);
    ScreenFixture::settle();
    QVERIFY(sheet->isRecordMode());
    QVERIFY(!add->isVisible());
    QWidget *at = QApplication::focusWidget();
    QVERIFY(at);
    QCOMPARE(at->objectName(), QStringLiteral("completion_capture"));
    QVERIFY(at->isVisible());
}

void TaskCompletionSheetTest::blankNoteKeepsTheOldNote()
{
    SheetWorld w;
    // With location services off the silent fetch finds nothing, so the saved record has no place
    // either.
    w.geolocation->servicesEnabled = false; // no place
    auto *sheet = w.open(plainTask(QStringLiteral("earlier words")), 20min);
    w.click(QStringLiteral("journal_add_record"));
    w.click(QStringLiteral("completion_note"));
    // Only blanks are left after trimming, and an empty result does not overwrite the earlier
    // note. Blanking the field is therefore no way to delete a note.
    w.setNote(QStringLiteral("   "));
    QVERIFY(!sheet->locationText());
    w.click(QStringLiteral("journal_save"));
    // No waiting is needed: without media there is nothing to copy, so the save is done by the
    // time click() has settled.
    const Task stored = *w.stored(QStringLiteral("task-1"));
    QCOMPARE(stored.journalNote(), std::optional(QStringLiteral("earlier words")));
    QVERIFY(!stored.journalImagePath() && !stored.journalVideoPath() && !stored.journalLocation());
    QVERIFY(!stored.journalMediaMirrored());
    QVERIFY(stored.isCompleted());
}

void TaskCompletionSheetTest::copyFailureKeepsTheSheetOpen()
{
    QTemporaryDir blockerDir;
    const QString blocker = blockerDir.filePath(QStringLiteral("documents"));
    QFile(blocker).open(QIODevice::WriteOnly); // a file where the folder should be
    // The blocking file takes the place of the documents folder for the whole world, so any copy
    // made on save must fail.
    SheetWorld w(blocker);
    const QString photo = writeImage(w.temp.path(), QStringLiteral("shot.jpg"));
    auto *sheet = w.open(plainTask(), 30min);
    w.click(QStringLiteral("journal_add_record"));
    // Hands over a capture directly, without going through the camera screen.
    sheet->attachCameraResult({.path = photo});
    w.click(QStringLiteral("journal_save"));
    // The copying runs apart from the click, so the test waits for the error message to appear.
    QTRY_VERIFY(SnackBarHelper::currentToast());
    QVERIFY(!w.result.isFinished()); // still open
    QVERIFY(!sheet->isClosed());
    QCOMPARE(SnackBarHelper::currentToast()->backgroundColor(), SnackBarHelper::errorColor());
    QVERIFY(!w.stored(QStringLiteral("task-1"))->isCompleted()); // nothing written
    // Without the media the record saves.
    QTest::mouseClick(sheet->findChild<QWidget *>("completion_media"), Qt::LeftButton, {},
                      QPoint(sheet->findChild<QWidget *>("completion_media")->width() - 24, 24));
    // The click landed 24 pixels in from the top right corner of the preview, which removes the
    // media instead of opening it.
    QVERIFY(!sheet->imagePath());
    // The folder is still blocked, but with no media nothing has to be copied. This also shows
    // that a failed save gives up its double-save guard, so the user can try again.
    w.click(QStringLiteral("journal_save"));
    QVERIFY(w.result.isFinished());
    const Task stored = *w.stored(QStringLiteral("task-1"));
    QVERIFY(stored.isCompleted());
    QVERIFY(!stored.journalImagePath());
}

void TaskCompletionSheetTest::doubleSaveWritesOnce()
{
    SheetWorld w;
    // An empty note is still a present one, so this decision starts in record mode, where the save
    // button can be pressed.
    auto *sheet = w.open(decision(QString()), 0s);
    QVERIFY(sheet->isRecordMode());
    auto *save = sheet->findChild<QPushButton *>("journal_save");
    save->click();
    save->click(); // the sheet is closing; the widget is still there
    // Emits the signal itself, so it reaches the handler even if the button has been disabled, a
    // state in which click() does nothing.
    QMetaObject::invokeMethod(save, "clicked");
    ScreenFixture::settle();
    // A decision is added to the list, so a second write would show up as a second entry.
    QCOMPARE(w.tasks().size(), 1);
    QVERIFY(w.tasks().first().isDecision());
}

void TaskCompletionSheetTest::decisionWithNoteOpensTheNote()
{
    SheetWorld w;
    auto *sheet = w.open(decision(QStringLiteral("Tea wins")), 0s);
    QVERIFY(sheet->isRecordMode());
    QVERIFY(sheet->showNote());
    QCOMPARE(sheet->note(), QStringLiteral("Tea wins"));
    QVERIFY(!sheet->findChild<QWidget *>("completion_summary"));
    QVERIFY(!sheet->findChild<QWidget *>("journal_skip")->isVisible());

    // The counterpart: with no note at all the sheet waits in its initial mode, and the note field
    // stays closed.
    SheetWorld plain;
    auto *initial = plain.open(decision(std::nullopt), 0s);
    QVERIFY(!initial->isRecordMode());
    QVERIFY(!initial->showNote());
}

void TaskCompletionSheetTest::silentPlaceIsShownNotSkipped()
{
    SheetWorld w;
    w.geocoder->marks = {platform::Placemark{QStringLiteral("Peace Hotel"), QStringLiteral("Nanjing Rd"),
                                             QStringLiteral("Huangpu"), QStringLiteral("Shanghai")}};
    auto *sheet = w.open(plainTask(), 25min);
    QTRY_VERIFY(sheet->locationText());
    // The street comes first, then the name of the place, then the district. The city given last
    // in the placemark is left out.
    QCOMPARE(*sheet->locationText(), QStringLiteral("Nanjing Rd, Peace Hotel, Huangpu"));
    platform::DebugLogCapture log;
    // A failing source is silent: no toast.
    SheetWorld quiet;
    // The same failure behind the location button would raise an error message; a fetch the user
    // did not ask for must not.
    quiet.geolocation->positionFailure = "no fix";
    auto *other = quiet.open(plainTask(), 25min);
    QVERIFY(!other->locationText());
    QVERIFY(!SnackBarHelper::currentToast());
}

void TaskCompletionSheetTest::locationButton()
{
    SheetWorld w;
    w.geolocation->servicesEnabled = false;
    auto *sheet = w.open(plainTask(), 25min);
    w.click(QStringLiteral("journal_add_record"));
    // Unlike the fetch at opening, this one was asked for, so a failure is told to the user and
    // the button stops spinning.
    w.click(QStringLiteral("completion_location")); // none → error toast
    QVERIFY(!sheet->locationText());
    QVERIFY(!sheet->isLocating());
    QVERIFY(SnackBarHelper::currentToast());
    QCOMPARE(SnackBarHelper::currentToast()->message(), QStringLiteral("Could not get location. Check permissions."));
    // The button asks afresh at each press, so it works as soon as the services are back.
    w.geolocation->servicesEnabled = true;
    w.click(QStringLiteral("completion_location"));
    QCOMPARE(sheet->locationText(), std::optional(QStringLiteral("31.2304, 121.4737")));
    w.click(QStringLiteral("completion_location")); // set → cleared
    QVERIFY(!sheet->locationText());
    // While the fix is pending the button spins; saving meanwhile stores no place.
    w.geolocation->holdPosition = true;
    w.click(QStringLiteral("completion_location"));
    QVERIFY(sheet->isLocating());
    // The save does not wait for the pending place; the record is stored without it.
    w.click(QStringLiteral("journal_save"));
    QVERIFY(!w.stored(QStringLiteral("task-1"))->journalLocation());
}

void TaskCompletionSheetTest::cameraWarmUpAndRelease()
{
    SheetWorld w;
    auto *sheet = w.open(plainTask(), 25min);
    QTimer *warmUp = sheet->cameraWarmUpTimer();
    QVERIFY(warmUp->isActive());
    QCOMPARE(warmUp->interval(), 1500);
    QVERIFY(warmUp->isSingleShot());
    // No camera is touched until the timer fires, so a sheet that is closed quickly costs no
    // camera start.
    QCOMPARE(w.camera->controllers().size(), 0);
    // Changing the interval of a running QTimer restarts it, so it fires on the next turn of the
    // event loop instead of after 1.5 seconds.
    warmUp->setInterval(0); // the tick, now
    QTRY_COMPARE(w.camera->openCameras(), 1);
    QCOMPARE(w.camera->controllers().first()->camera, FakeCameraBackend::backCamera());
    QTRY_VERIFY(CameraService::instance().isPrewarmed()); // the camera opens before it reports ready
    // Popping without a value ends the future with false, and the closing sheet gives back the
    // warmed-up camera.
    w.fixture->navigator()->pop();                        // dismissed
    ScreenFixture::settle();
    QCOMPARE(w.camera->openCameras(), 0);
    QVERIFY(!CameraService::instance().isPrewarmed());
    QVERIFY(w.result.isFinished());
    QVERIFY(!w.result.result());
}

void TaskCompletionSheetTest::skipBeforeWarmUpOpensNoCamera()
{
    SheetWorld w;
    auto *sheet = w.open(plainTask(), 25min);
    // The timer may be deleted together with the sheet, hence the guarded pointer and the test for
    // null below.
    QPointer<QTimer> warmUp = sheet->cameraWarmUpTimer();
    w.click(QStringLiteral("journal_skip"));
    QVERIFY(!warmUp || !warmUp->isActive());
    QTest::qWait(0);
    ScreenFixture::settle();
    // Counts controllers and not open cameras, so even an attempt to open one would be noticed.
    QCOMPARE(w.camera->controllers().size(), 0);
    // A warm-up still opening when the sheet closes leaves no camera open either.
    SheetWorld held;
    // Opening now hangs until finishOpening() is called, which lets the sheet close in the middle
    // of it.
    held.camera->setOpening(FakeCameraBackend::Opening::Hold);
    auto *other = held.open(plainTask(), 25min);
    other->cameraWarmUpTimer()->setInterval(0);
    QTRY_COMPARE(held.camera->controllers().size(), 1);
    held.fixture->navigator()->pop();
    // The camera becomes ready only after its sheet has gone, so whoever receives it then has to
    // close it again.
    held.camera->finishOpening(0, true);
    ScreenFixture::settle();
    QCOMPARE(held.camera->openCameras(), 0);
}

void TaskCompletionSheetTest::cameraResults()
{
    SheetWorld w;
    auto *sheet = w.open(plainTask(), 25min);
    w.click(QStringLiteral("journal_add_record"));
    const QString photo = writeImage(w.temp.path(), QStringLiteral("cam.jpg"));
    const QString thumb = writeImage(w.temp.path(), QStringLiteral("thumb.jpg"), Qt::blue);
    const QString clip = w.temp.filePath(QStringLiteral("clip.mp4"));
    // An empty file will do: the camera result below brings its own thumbnail, so this clip's
    // frames are not needed for a preview.
    QFile(clip).open(QIODevice::WriteOnly);

    // The camera closed without a capture, or a capture without a path: nothing changes.
    w.click(QStringLiteral("completion_capture"));
    auto *camera = qobject_cast<CameraScreen *>(w.fixture->navigator()->topWidget());
    QVERIFY(camera);
    // The screen's controls may appear a little after the route does, so the test polls for the
    // button.
    QTRY_VERIFY(camera->findChild<QAbstractButton *>("camera_close"));
    camera->findChild<QAbstractButton *>("camera_close")->click();
    ScreenFixture::settle();
    QCOMPARE(w.fixture->navigator()->topWidget(), sheet);
    // A video result without a path is ignored as a whole, whatever its other values say.
    sheet->attachCameraResult({.isVideo = true});
    QVERIFY(!sheet->imagePath() && !sheet->videoPath());

    // Across the route: the shutter's picture comes back typed and is shown.
    w.click(QStringLiteral("completion_capture"));
    camera = qobject_cast<CameraScreen *>(w.fixture->navigator()->topWidget());
    QVERIFY(camera);
    QTRY_VERIFY(camera->findChild<QWidget *>("camera_shutter")->isVisible());
    QTest::mouseClick(camera->findChild<QWidget *>("camera_shutter"), Qt::LeftButton);
    QTRY_VERIFY(camera->capturedPath());
    // Read before confirming, since the camera screen goes away when it hands the picture back.
    const QString shot = *camera->capturedPath();
    camera->findChild<QAbstractButton *>("camera_confirm")->click();
    ScreenFixture::settle();
    QCOMPARE(sheet->imagePath(), std::optional(shot));
    QVERIFY(!sheet->videoPath() && !sheet->isMirrored());

    // A front-camera video comes mirrored with its thumbnail.
    sheet->attachCameraResult({.path = clip, .isVideo = true, .mirrored = true, .thumbnail = thumb});
    QCOMPARE(sheet->videoPath(), std::optional(clip));
    // For a video the image path holds the preview frame, so both paths are set. Because the
    // thumbnail came along, none is generated.
    QCOMPARE(sheet->imagePath(), std::optional(thumb));
    QVERIFY(sheet->isMirrored());
    QVERIFY(!sheet->isGeneratingThumbnail());
    // A tap on a video's preview plays it, mirrored as it came.
    auto *preview = sheet->findChild<QWidget *>("completion_media");
    // The centre of the preview plays the video; the top right corner, clicked further down,
    // removes it.
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    ScreenFixture::settle();
    auto *player = qobject_cast<VideoPlayerDialog *>(w.fixture->navigator()->topWidget());
    QVERIFY(player);
    QVERIFY(player->isMirrored());
    w.fixture->navigator()->pop();
    ScreenFixture::settle();
    // Removed, then a library photo: shown and stored unmirrored.
    auto *media = sheet->findChild<QWidget *>("completion_media");
    QTest::mouseClick(media, Qt::LeftButton, {}, QPoint(media->width() - 24, 24));
    QVERIFY(!sheet->imagePath() && !sheet->videoPath() && !sheet->isMirrored());
    QVERIFY(QFileInfo::exists(clip)); // removing media deletes no file
    // Mirroring is off unless the result says otherwise, so nothing is left over from the
    // front-camera video.
    sheet->attachCameraResult({.path = photo});
    QCOMPARE(sheet->imagePath(), std::optional(photo));
    QVERIFY(!sheet->videoPath());
    // A mirrored photo keeps its flag to the store.
    sheet->attachCameraResult({.path = photo, .mirrored = true});
    w.click(QStringLiteral("journal_save"));
    QTRY_VERIFY(w.result.isFinished());
    QVERIFY(w.stored(QStringLiteral("task-1"))->journalMediaMirrored());
}

void TaskCompletionSheetTest::libraryVideoGetsAThumbnail()
{
    if (video_.isEmpty())
        QSKIP("no video encoder (gst-launch-1.0) to make a test video");
    // The first frame takes what it takes on a loaded machine under the sanitizer: the test
    // waits for the frame (or the decoder's failure), not for a clock. The bound below only
    // stops a hung decoder from holding the suite.
    struct Limit {
        // Raises the process-wide limit and remembers the old one. The destructor puts it back
        // however the test ends, including the early returns inside QSKIP and QVERIFY.
        std::chrono::milliseconds previous = platform::setDefaultThumbnailTimeLimit(std::chrono::minutes(10));
        ~Limit() { platform::setDefaultThumbnailTimeLimit(previous); }
    } unbounded;
    // Four minutes in milliseconds, less than the ten allowed to the decoder, so a hung decoder
    // fails the wait here first.
    constexpr int kHung = 4 * 60 * 1000; // below the suite's own time-out
    // Does this machine decode it at all?
    platform::ThumbnailRequest probe{video_, QDir::tempPath()};
    auto f = platform::videoThumbnailFile(probe);
    QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), kHung);
    // result() throws again whatever the decoding threw. That separates a machine without a
    // decoder, where the test is skipped, from a fault in the sheet. The file the probe made is
    // removed.
    try {
        if (f.result())
            QFile::remove(*f.result());
    } catch (...) {
        QSKIP("no video decoder for the test video");
    }

    SheetWorld w;
    w.picker->video = video_;
    auto *sheet = w.open(plainTask(), 25min);
    w.click(QStringLiteral("journal_add_record"));
    w.click(QStringLiteral("completion_gallery"));
    w.fixture->navigator()->topWidget()->findChild<QPushButton *>("video")->click();
    ScreenFixture::settle();
    QCOMPARE(sheet->videoPath(), std::optional(video_));
    // The frame may already be there: only the end state is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->isGeneratingThumbnail(), kHung);
    QVERIFY(sheet->imagePath());
    // The generated frame is a PNG in the temporary folder; like a picked photo, it is copied only
    // on save.
    QVERIFY(sheet->imagePath()->startsWith(w.temp.path()));
    QVERIFY(sheet->imagePath()->endsWith(QStringLiteral(".png")));
    const QImage thumb(*sheet->imagePath());
    // The frame keeps the size of the video made at set-up.
    QCOMPARE(thumb.size(), QSize(320, 240));
    w.click(QStringLiteral("journal_save"));
    QTRY_VERIFY(w.result.isFinished());
    const Task stored = *w.stored(QStringLiteral("task-1"));
    // Video and thumbnail go to separate folders under documents, so the record does not depend on
    // the temporary frame.
    QVERIFY(stored.journalVideoPath()->startsWith(w.documents.path() + QStringLiteral("/media/videos/")));
    QVERIFY(stored.journalVideoPath()->endsWith(QStringLiteral("_clip.avi")));
    QVERIFY(stored.journalImagePath()->startsWith(w.documents.path() + QStringLiteral("/media/images/")));
    QVERIFY(QFileInfo::exists(*stored.journalVideoPath()));
    QVERIFY(QFileInfo::exists(*stored.journalImagePath()));

    // A broken video: the placeholder stays, the failure goes to the log.
    SheetWorld broken;
    const QString junk = broken.temp.filePath(QStringLiteral("junk.mp4"));
    QFile j(junk);
    j.open(QIODevice::WriteOnly);
    j.write("not a video at all");
    // Closing flushes the text to disk before the sheet tries to read the file.
    j.close();
    broken.picker->video = junk;
    platform::DebugLogCapture log;
    auto *other = broken.open(plainTask(), 25min);
    broken.click(QStringLiteral("journal_add_record"));
    broken.click(QStringLiteral("completion_gallery"));
    broken.fixture->navigator()->topWidget()->findChild<QPushButton *>("video")->click();
    ScreenFixture::settle();
    // A failed thumbnail does not detach the video; the user can still save it.
    QCOMPARE(other->videoPath(), std::optional(junk));
    // The log entry is the sign that the attempt is over, so the state is checked only after it
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Error generating thumbnail: ")), kHung);
    QVERIFY(!other->isGeneratingThumbnail());
    QVERIFY(!other->imagePath());
}

void TaskCompletionSheetTest::dismissalWritesNothing()
{
    SheetWorld w;
    auto *sheet = w.open(plainTask(), 25min);
    QVERIFY(sheet);
    w.fixture->navigator()->pop();
    ScreenFixture::settle();
    QVERIFY(w.result.isFinished());
    // The same answer as for any pop without a value, so the caller can tell a dismissal from a
    // skip, which answers true.
    QVERIFY(!w.result.result());
    QVERIFY(!w.stored(QStringLiteral("task-1"))->isCompleted());
}

// Creates the application object the widgets need and runs the slots. The generated moc code is
// included below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TaskCompletionSheetTest)
#include "test_task_completion_sheet.moc"
