// Every full-screen page the app pushes has its close or back control, named and pressable
// by assistive technology, and Esc closes it on a desktop as that control would. Each page is
// opened the way the app opens it. The run screen is the exception: a running task does not
// end on a key press.

#include "app/data/models/task.h"
#include "app/data/providers/media_providers.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "platform/base/accessibility.h"
#include "platform/base/app_lifecycle.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"
#include "support/fake_camera.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/scripted_world.h"
#include "support/voice_double.h"

#include <QAbstractButton>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

// The app's stack with every outside service scripted, so each page can open in it.
struct Stack : ScriptedWorld {
    // The camera service must be in place before a camera page can open, so it is installed here,
    // ahead of the first push. One scripted back camera is enough for that page to find a device.
    Stack() : ScriptedWorld(Temporary::InDocuments)
    {
        CameraService::setInstance(std::make_unique<CameraService>(
            std::make_shared<FakeCameraBackend>(QList<platform::CameraDescription>{FakeCameraBackend::backCamera()})));
        // A plain widget is the bottom of the stack, so a page that closes has something to return
        // to and the tests can measure depth against it.
        f->setRoot(new QWidget);
        ScreenFixture::settle();
    }
    // The lifecycle state and the camera service are reached through statics and outlive this
    // object, so both are put back for the next row's Stack.
    ~Stack()
    {
        platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Resumed);
        // The fixture is a base member and would otherwise go only after this body has run.
        // Resetting it here tears down whatever it still holds while the camera service is still
        // installed.
        f.reset();
        CameraService::setInstance(nullptr);
    }

    // Opens the page with the call the app makes.
    QFuture<std::any> open(const QString &page)
    {
        // The future returned finishes when the page has closed, which is how the tests tell a
        // closed page from an open one. Each call builds a new page, so a page can be opened again
        // on the same stack.
        auto &c = f->container();
        auto *nav = f->navigator();
        if (page == QLatin1String("quick focus"))
            return nav->push(new QuickFocusScreen(c, false));
        if (page == QLatin1String("decision"))
            return nav->push(new DecisionScreen(c));
        if (page == QLatin1String("venting"))
            return nav->push(new VentingScreen(c, VentingMode::VoiceInput));
        if (page == QLatin1String("camera"))
            return nav->push(new CameraScreen(c));
        if (page == QLatin1String("morning digest"))
            return MorningReportScreen::open(nav, c);
        if (page == QLatin1String("achievements"))
            return AchievementsScreen::open(nav, c);
        // The day summed up is the one before the fixture's own date, so the row doesn't depend on
        // the day the test is run.
        if (page == QLatin1String("daily summary"))
            return DailySummaryScreen::push(nav,
                                            new DailySummaryScreen(c, ScreenFixture::defaultNow().date().addDays(-1)));
        if (page == QLatin1String("photo viewer")) {
            // The viewer gets a real picture to load: 40 by 30 pixels, written as a JPEG because
            // QImage::save takes the format from the file's suffix.
            const QString path = docs.filePath(QStringLiteral("photo.jpg"));
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            image.save(path);
            return PhotoViewerPage::show(nav, new PhotoViewerPage(c, path, false));
        }
        if (page == QLatin1String("video player")) {
            platform::DialogOptions o;
            o.name = QStringLiteral("VideoPlayerDialog");
            o.fullScreen = true;
            return nav->showDialog(new VideoPlayerDialog(c, docs.filePath(QStringLiteral("clip.mp4")), false), o);
        }
        // Any name not matched above ends here, "run" among them, so a new page needs its own
        // branch or its row would open the run screen instead.
        const QDateTime now = ScreenFixture::defaultNow();
        const Task t(QStringLiteral("run-1"), QStringLiteral("Write report"), Duration(std::chrono::minutes(10)), now,
                     {SubTask(QStringLiteral("s1"), QStringLiteral("Draft"), std::chrono::minutes(10))});
        // The fixture holds the task before the screen for it is pushed, so both start from the
        // same record: ten minutes from now, filled by a single ten-minute step.
        f->setTasks({t});
        return nav->push(new TaskDetailScreen(c, t));
    }
    // Drives 5 x 50 = 250 ms of scripted time. Settling after each step lets a timer that is
    // started by one step's events run in the next, which a single advance of 250 ms would not
    // allow.
    void run()
    {
        for (int i = 0; i < 5; ++i) {
            timers.advance(50);
            ScreenFixture::settle();
        }
    }
};

} // namespace

class TestPageEscape : public QObject {
    Q_OBJECT

private slots:
    void closesByItsControlAndByEscape_data()
    {
        QTest::addColumn<QString>("page");
        // Names such as "back" and "close" serve several pages, so they are looked up inside the
        // top page and not in the whole window.
        QTest::addColumn<QString>("control"); // object name of its close or back control
        QTest::newRow("quick focus") << "quick focus"
                                     << "quickFocusClose";
        QTest::newRow("decision") << "decision"
                                  << "decisionClose";
        QTest::newRow("venting") << "venting"
                                 << "ventingClose";
        QTest::newRow("camera") << "camera"
                                << "camera_close";
        QTest::newRow("morning digest") << "morning digest"
                                        << "back";
        QTest::newRow("achievements") << "achievements"
                                      << "back";
        QTest::newRow("daily summary") << "daily summary"
                                       << "close";
        QTest::newRow("photo viewer") << "photo viewer"
                                      << "back";
        QTest::newRow("video player") << "video player"
                                      << "close";
    }
    void closesByItsControlAndByEscape()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        Stack s;
        // Taken before the first opening and compared after each closing, so a page that leaves a
        // route behind fails at once.
        const int depth = s.f->navigator()->depth();
        // Both ways out run on one stack, Esc first. The second opening therefore also shows that
        // the page can be opened again after a close by key.
        for (const bool byKey : {true, false}) {
            QFuture<std::any> closed = s.open(page);
            s.run();
            // Closing may delete the page, so it is held by a guarded pointer that turns null
            // instead of dangling.
            QPointer<QWidget> top = s.f->navigator()->topWidget();
            QVERIFY(top);
            QCOMPARE(s.f->navigator()->depth(), depth + 1);
            auto *button = top->findChild<QAbstractButton *>(control);
            // Visibility is asked relative to the page, so a button hidden by itself or by a
            // parent within the page fails.
            QVERIFY2(button && button->isVisibleTo(top), qPrintable(control));
            QVERIFY(!button->accessibleName().isEmpty());
            QVERIFY2(platform::accessibleActions(button).contains(QAccessibleActionInterface::pressAction()),
                     qPrintable(platform::accessibleActions(button).join(", ")));
            if (byKey)
                QTest::keyClick(top, Qt::Key_Escape);
            else
                button->click(); // what Qt's press action does, less its 100 ms of animation
            s.run();
            // The message names the way out that failed, since both share the data row.
            QVERIFY2(closed.isFinished(), byKey ? "Esc" : "its control");
            QCOMPARE(s.f->navigator()->depth(), depth);
        }
    }

    // A running task ends only through its own controls.
    void runScreenStaysOnEscape()
    {
        Stack s;
        const int depth = s.f->navigator()->depth();
        QFuture<std::any> closed = s.open(QStringLiteral("run"));
        s.run();
        QCOMPARE(s.f->navigator()->depth(), depth + 1);
        QTest::keyClick(s.f->navigator()->topWidget(), Qt::Key_Escape);
        // The same 250 ms in which the other pages must finish closing, so a run screen still open
        // after it has ignored the key and is not merely slow to close.
        s.run();
        QVERIFY(!closed.isFinished());
        QCOMPARE(s.f->navigator()->depth(), depth + 1);
    }
};

QTEST_MAIN(TestPageEscape)
#include "test_page_escape.moc"
