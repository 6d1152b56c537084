// The quick focus timer against ticks the test drives: break proposals at each multiple of the
// interval, the interval changed mid-run, the break countdown and its end, START within the
// first second, the record that finishing adds and the completion sheet over it, the
// rotation-opened form, the focus sound, and every way out clearing what the screen set.

#include "app/data/providers/app_state_providers.h"
#include "app/data/services/gamification_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/device_orientation.h"
#include "platform/kit/haptics.h"
#include "platform/kit/message_host.h"
#include "support/focus_world.h"
#include "support/recording_paint_device.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;
using platform::HapticFeedback;

namespace {

struct Focus : FocusWorld {
    QPointer<QuickFocusScreen> screen;
    explicit Focus(bool byRotation = false, QSize size = {390, 844}) : FocusWorld(size)
    {
        screen = new QuickFocusScreen(container(), byRotation);
        navigator()->push(screen);
        ScreenFixture::settle();
        // The test is the clock: the real one-second timer must not add ticks of its own
        // while thousands of driven ones take their time.
        QCOMPARE(screen->tickTimer()->interval(), QuickFocusScreen::kTickMs);
        screen->tickTimer()->setInterval(24 * 3600 * 1000);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            screen->tick();
    }
    platform::MessageHost *messages() { return fixture->shell()->messageHost(); }
    QPushButton *mainButton() { return screen->findChild<QPushButton *>(QStringLiteral("quickFocusMain")); }
    bool busy() { return container().read(isBusyUIProvider); }
};

} // namespace

class QuickFocusScreenTest : public QObject {
    Q_OBJECT
private slots:
    void formatTime_data();
    void formatTime();
    void breakProposalsAtEachMultiple();
    void breakProposalLeavesFinishReachable_data();
    void breakProposalLeavesFinishReachable();
    void intervalChangedMidRun();
    void breakCountsDownAndEnds();
    void startTwiceWithinFirstSecondPauses();
    void finishRecordsAndOpensSheet_data();
    void finishRecordsAndOpensSheet();
    void finishingAwardsWhatTheSheetShows_data();
    void finishingAwardsWhatTheSheetShows();
    void rotationFormStaysAndResets();
    void focusSoundFollowsFocusTime();
    void hourglassTurnsAlone();
    void sandStepDrawsOnlyTheGlass();
    void secondRepaintsArcAndTime_data();
    void secondRepaintsArcAndTime();
    void sandPoses_data();
    void sandPoses();
    void sandStepCopiesOnePicture();
    void sandStepLeavesWhatAWholeRepaintDraws_data();
    void turnDrawsEachPoseOnce_data();
    void turnDrawsEachPoseOnce();
    void sandStepLeavesWhatAWholeRepaintDraws();
    void turnedHourglassMatchesItsDrawing_data();
    void turnedHourglassMatchesItsDrawing();
    void settingsSheetSnapsAndApplies();
    void landscapeLayoutAndRotationWithSheetOpen();
    void waysOut_data();
    void waysOut();
    void proposalAfterCloseDoesNothing();
};

void QuickFocusScreenTest::formatTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00";
    QTest::newRow("under a minute") << qint64(59) << "00:59";
    QTest::newRow("12:30") << qint64(750) << "12:30";
    QTest::newRow("99:59") << qint64(5999) << "99:59";
    QTest::newRow("three digits") << qint64(6000) << "100:00";
    QTest::newRow("125 minutes") << qint64(7500) << "125:00";
}

void QuickFocusScreenTest::formatTime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(QuickFocusScreen::formatTime(seconds), text);
}

void QuickFocusScreenTest::breakProposalsAtEachMultiple()
{
    Focus f;
    platform::HapticsRecord haptics;
    f.screen->toggleTimer();
    QVERIFY(f.screen->isRunning());
    f.ticks(25 * 60 - 1);
    QVERIFY(!f.messages()->hasSnackBar());
    f.ticks(1); // 25:00
    QCOMPARE(f.screen->timeText(), QStringLiteral("25:00"));
    QVERIFY(f.messages()->hasSnackBar());
    QCOMPARE(f.messages()->currentText(), QStringLiteral("Break"));
    QCOMPARE(f.messages()->currentDurationMs(), 3000);
    QVERIFY(f.messages()->currentIsPersistent());
    QVERIFY(!f.messages()->hideTimerActive());
    auto *action = f.messages()->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarAction"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Start Break"));
    QCOMPARE(f.effectCount(SoundEffectService::kSuccess), 1);
    QVERIFY(haptics.played().contains(HapticFeedback::MediumImpact));
    // The count goes on; the next multiple queues the next proposal behind the first.
    QVERIFY(f.screen->isRunning());
    f.ticks(25 * 60);
    QCOMPARE(f.screen->timeText(), QStringLiteral("50:00"));
    QCOMPARE(f.messages()->queuedCount(), 1);
    QCOMPARE(f.effectCount(SoundEffectService::kSuccess), 2);
    f.ticks(25 * 60);
    QCOMPARE(f.messages()->queuedCount(), 2);
    f.ticks(25 * 60); // 100:00
    QCOMPARE(f.screen->findChild<QLabel *>(QStringLiteral("quickFocusTime"))->text(), QStringLiteral("100:00"));
    // Dismissing brings the next one; its action starts a full break.
    f.messages()->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarClose"))->click();
    ScreenFixture::settle();
    QCOMPARE(f.messages()->queuedCount(), 2);
    f.messages()->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarAction"))->click();
    ScreenFixture::settle();
    QVERIFY(f.screen->isInBreak());
    QVERIFY(f.screen->isRunning());
    QCOMPARE(f.screen->timeText(), QStringLiteral("05:00"));
    QCOMPARE(f.screen->elapsedSeconds(), 100 * 60);
}

// The proposal waits at the bottom until answered; "Finish Focus" moves above it meanwhile,
// where a tap reaches it, and back down once it has gone.
void QuickFocusScreenTest::breakProposalLeavesFinishReachable_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("portrait") << QSize(390, 844);
    QTest::newRow("landscape") << QSize(844, 390);
}

void QuickFocusScreenTest::breakProposalLeavesFinishReachable()
{
    QFETCH(QSize, window);
    Focus f(false, window);
    QWidget *top = f.fixture->window();
    auto box = [top](QWidget *w) { return QRect(w->mapTo(top, QPoint()), w->size()); };
    f.screen->toggleTimer();
    f.ticks(60);
    ScreenFixture::settle();
    const QRect resting = box(f.mainButton());
    f.ticks(24 * 60);
    ScreenFixture::settle();
    QVERIFY(f.messages()->hasSnackBar());
    QCOMPARE(f.mainButton()->text(), QStringLiteral("Finish Focus"));
    const QRect bar = box(f.messages()->currentSnackBar());
    QVERIFY2(
        !box(f.mainButton()).intersects(bar),
        qPrintable(
            QStringLiteral("button ends at %1, the bar starts at %2").arg(box(f.mainButton()).bottom()).arg(bar.top())));
    QVERIFY(QRect(QPoint(), window).contains(box(f.mainButton())));
    QCOMPARE(top->childAt(box(f.mainButton()).center()), f.mainButton());
    f.messages()->removeCurrentSnackBar();
    ScreenFixture::settle();
    QVERIFY(!f.messages()->hasSnackBar());
    QCOMPARE(box(f.mainButton()), resting);
}

void QuickFocusScreenTest::intervalChangedMidRun()
{
    Focus f;
    f.screen->toggleTimer();
    f.ticks(27 * 60);
    f.messages()->clearSnackBars();
    ScreenFixture::settle();
    f.screen->setFocusInterval(10);
    QCOMPARE(f.screen->ringValue(), 0.7);
    f.ticks(3 * 60 - 1);
    QVERIFY(!f.messages()->hasSnackBar());
    f.ticks(1);
    QCOMPARE(f.screen->timeText(), QStringLiteral("30:00"));
    QVERIFY(f.messages()->hasSnackBar());
}

void QuickFocusScreenTest::breakCountsDownAndEnds()
{
    Focus f;
    f.screen->toggleTimer();
    f.ticks(90);
    f.screen->switchToBreak();
    QVERIFY(f.screen->isInBreak());
    QCOMPARE(f.screen->timeText(), QStringLiteral("05:00"));
    QCOMPARE(f.screen->findChild<QLabel *>(QStringLiteral("quickFocusTitle"))->text(), QStringLiteral("Break"));
    QCOMPARE(f.screen->findChild<QLabel *>(QStringLiteral("quickFocusStatus"))->text(), QStringLiteral("Break"));
    f.ticks(5 * 60);
    QCOMPARE(f.screen->timeText(), QStringLiteral("00:00"));
    QCOMPARE(f.screen->ringValue(), 1.0);
    QVERIFY(f.screen->isInBreak());
    const int successes = f.effectCount(SoundEffectService::kSuccess);
    platform::HapticsRecord haptics;
    f.ticks(1); // the tick after 00:00 ends it
    QVERIFY(!f.screen->isInBreak());
    QVERIFY(!f.screen->isRunning());
    QCOMPARE(f.effectCount(SoundEffectService::kSuccess), successes + 1);
    QCOMPARE(haptics.played(), QList<HapticFeedback>{HapticFeedback::HeavyImpact});
    QCOMPARE(f.screen->timeText(), QStringLiteral("01:30"));
    QCOMPARE(f.mainButton()->text(), QStringLiteral("Finish Focus"));
    // A paused break resumes where it was; a new break starts from its full length.
    f.screen->switchToBreak();
    f.ticks(60);
    f.screen->toggleTimer();
    QCOMPARE(f.screen->timeText(), QStringLiteral("04:00"));
    f.screen->toggleTimer();
    QCOMPARE(f.screen->timeText(), QStringLiteral("04:00"));
    f.screen->switchToBreak();
    QCOMPARE(f.screen->timeText(), QStringLiteral("05:00"));
}

void QuickFocusScreenTest::startTwiceWithinFirstSecondPauses()
{
    Focus f;
    QCOMPARE(f.mainButton()->text(), QStringLiteral("START"));
    f.mainButton()->click();
    QVERIFY(f.screen->isRunning());
    QVERIFY(f.screen->tickTimer()->isActive());
    QCOMPARE(f.mainButton()->text(), QStringLiteral("START"));
    QVERIFY(f.screen->findChild<QLineEdit *>()->isReadOnly());
    f.mainButton()->click();
    QVERIFY(!f.screen->isRunning());
    QVERIFY(!f.screen->tickTimer()->isActive());
    QCOMPARE(f.screen->timeText(), QStringLiteral("00:00"));
    QCOMPARE(f.mainButton()->text(), QStringLiteral("START"));
    QVERIFY(!f.screen->findChild<QLineEdit *>()->isReadOnly());
    QVERIFY(f.tasks().isEmpty());
}

void QuickFocusScreenTest::finishRecordsAndOpensSheet_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << ""
                           << "en"
                           << "Quick Focus";
    QTest::newRow("empty, Chinese") << ""
                                    << "zh"
                                    << "快速专注";
    QTest::newRow("blanks as typed") << "   "
                                     << "en"
                                     << "   ";
    QTest::newRow("typed, untrimmed") << " Read "
                                      << "en"
                                      << " Read ";
}

void QuickFocusScreenTest::finishRecordsAndOpensSheet()
{
    QFETCH(QString, typed);
    QFETCH(QString, language);
    QFETCH(QString, title);
    Focus f;
    f.fixture->setLanguage(language);
    f.screen->findChild<QLineEdit *>()->setText(typed);
    f.screen->toggleTimer();
    f.ticks(750);
    f.fixture->clock().advanceSecs(900); // the finishing instant, whatever the ticks took
    const QDateTime finished = f.fixture->clock().now();
    platform::HapticsRecord haptics;
    f.mainButton()->click();
    ScreenFixture::settle();
    QVERIFY(!f.screen->isRunning());
    QVERIFY(haptics.played().contains(HapticFeedback::HeavyImpact));
    QCOMPARE(f.tasks().size(), 1);
    const Task r = f.tasks().first();
    QCOMPARE(r.title(), title);
    QCOMPARE(r.scheduledStart(), finished.addSecs(-750));
    QCOMPARE(r.totalDuration(), Duration(750s));
    QCOMPARE(r.actualDuration(), std::optional<Duration>(750s));
    QCOMPARE(r.completedAt(), std::optional<QDateTime>(finished));
    QVERIFY(r.isCompleted());
    QVERIFY(r.isQuickFocus());
    QVERIFY(!r.isDecision() && !r.isVenting() && !r.isAbandoned());
    QVERIFY(r.subTasks().isEmpty());
    QVERIFY(!r.journalNote());
    QVERIFY(!QUuid::fromString(r.id()).isNull());
    auto *sheet = qobject_cast<TaskCompletionSheet *>(f.navigator()->topWidget());
    QVERIFY(sheet);
    QCOMPARE(sheet->actualDuration(), Duration(750s));
    QVERIFY(sheet->playSound());
    QCOMPARE(sheet->task().id(), r.id());
    // Skipping completes the same record (replaced by id, not added) and closes the screen.
    sheet->findChild<QPushButton *>(QStringLiteral("journal_skip"))->click();
    ScreenFixture::settle();
    QCOMPARE(f.tasks().size(), 1);
    QVERIFY(!f.screen || !f.screen->isMounted());
    QCOMPARE(f.navigator()->depth(), 1);
    QVERIFY(!f.busy());
}

// The sheet celebrates the measured minutes plus 10 as XP; the record stays completed however
// the sheet closes, so it earns them either way, and a first unlock shows its toast.
void QuickFocusScreenTest::finishingAwardsWhatTheSheetShows_data()
{
    QTest::addColumn<bool>("skipped");
    QTest::newRow("skipped") << true;
    QTest::newRow("dismissed") << false;
}

void QuickFocusScreenTest::finishingAwardsWhatTheSheetShows()
{
    QFETCH(bool, skipped);
    Focus f;
    f.screen->toggleTimer();
    f.ticks(25 * 60 + 40);
    f.messages()->clearSnackBars();
    ScreenFixture::settle();
    f.mainButton()->click();
    ScreenFixture::settle();
    auto *sheet = qobject_cast<TaskCompletionSheet *>(f.navigator()->topWidget());
    QVERIFY(sheet);
    QCOMPARE(TaskCompletionSheet::experienceText(sheet->actualDuration()), QStringLiteral("+35 XP"));
    // Stored completed as the sheet opens, the record has its points with it.
    QCOMPARE(f.container().read(gamificationServiceProvider).currentXp(), 35);
    if (skipped)
        sheet->findChild<QPushButton *>(QStringLiteral("journal_skip"))->click();
    else
        f.navigator()->pop();
    ScreenFixture::settle();
    const GamificationState game = f.container().read(gamificationServiceProvider);
    QCOMPARE(game.currentXp(), 35);
    bool first = false;
    for (const Achievement &a : game.achievements())
        first = first || (a.type() == AchievementType::FirstStep && a.isUnlocked());
    QVERIFY(first);
    QVERIFY(f.messages()->hasSnackBar());
    auto *toast = f.messages()->currentSnackBar()->findChild<AchievementToast *>();
    QVERIFY(toast);
    QCOMPARE(toast->title(), QStringLiteral("Start"));
}

void QuickFocusScreenTest::rotationFormStaysAndResets()
{
    Focus f(true);
    QVERIFY(!f.screen->findChild<QToolButton *>(QStringLiteral("quickFocusClose")));
    f.screen->findChild<QLineEdit *>()->setText(QStringLiteral("Essay"));
    f.screen->setFocusInterval(40);
    f.screen->toggleTimer();
    f.ticks(65);
    f.screen->finishFocus();
    f.screen->finishFocus(); // a second finish while the sheet is open stores nothing more
    ScreenFixture::settle();
    QCOMPARE(f.tasks().size(), 1);
    QVERIFY(qobject_cast<TaskCompletionSheet *>(f.navigator()->topWidget()));
    f.navigator()->pop(); // dismissed: the record stays as added
    ScreenFixture::settle();
    QVERIFY(f.screen && f.screen->isMounted());
    QCOMPARE(f.navigator()->topWidget(), f.screen.data());
    QCOMPARE(f.screen->timeText(), QStringLiteral("00:00"));
    QCOMPARE(f.mainButton()->text(), QStringLiteral("START"));
    QCOMPARE(f.screen->titleText(), QStringLiteral("Essay"));
    QCOMPARE(f.screen->focusInterval(), 40);
    QVERIFY(!f.screen->isRunning());
    QCOMPARE(f.tasks().size(), 1);
    QVERIFY(f.busy());
    // Escape is its way out on a desktop.
    QTest::keyClick(f.screen, Qt::Key_Escape);
    ScreenFixture::settle();
    QCOMPARE(f.navigator()->depth(), 1);
    QVERIFY(!f.busy());
}

void QuickFocusScreenTest::focusSoundFollowsFocusTime()
{
    Focus f;
    f.focusAudio->setSoundType(FocusSoundType::Rain);
    f.screen->toggleTimer();
    QVERIFY(f.focusAudio->isFocusActive());
    QVERIFY(f.focusPlayer->calls.contains(QStringLiteral("asset:assets/sound/rain.mp3")));
    f.screen->toggleTimer();
    QVERIFY(!f.focusAudio->isFocusActive());
    f.screen->toggleTimer();
    f.screen->switchToBreak(); // no ambient sound in a break
    QVERIFY(f.screen->isRunning());
    QVERIFY(!f.focusAudio->isFocusActive());
    // The headphones open the sound sheet, which changes the same service.
    f.screen->findChild<QToolButton *>(QStringLiteral("quickFocusSound"))->click();
    ScreenFixture::settle();
    QVERIFY(qobject_cast<FocusSoundSheet *>(f.navigator()->topWidget()));
}

namespace {
// The paints of the page's widgets: where each drew.
class PaintLog : public QObject {
public:
    QList<std::pair<QWidget *, QRect>> paints;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            paints.append({static_cast<QWidget *>(o), static_cast<QPaintEvent *>(e)->rect()});
        return false;
    }
};
} // namespace

// While the timer runs, only the hourglass moves between ticks: it is repainted, in steps of
// its own, and nothing else is (the page's texts and the rest of the ring stay as drawn).
void QuickFocusScreenTest::hourglassTurnsAlone()
{
    Focus f;
    f.screen->toggleTimer();
    QVERIFY(f.screen->isRunning());
    ScreenFixture::settle();
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    PaintLog log;
    // Every widget of the window, the page and what holds it included: a step that repaints
    // what lies behind the ring costs as much again for each of them.
    QList<QWidget *> widgets = f.screen->window()->findChildren<QWidget *>();
    widgets.append(f.screen->window());
    for (QWidget *w : widgets)
        w->installEventFilter(&log);
    QTest::qWait(4 * QuickFocusScreen::kSandStepMs + 20);
    for (QWidget *w : widgets)
        w->removeEventFilter(&log);
    int ringPaints = 0;
    for (const auto &[widget, rect] : log.paints) {
        QVERIFY2(widget == ring,
                 qPrintable(widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName()));
        QVERIFY(ring->glassArea().contains(rect));
        ++ringPaints;
    }
    QVERIFY(ringPaints >= 1);
    // The sand's steps are fewer than the frames an animation draws.
    QVERIFY(ringPaints <= 6);
}

// A sand step costs what it draws: the ground and the turned hourglass in the middle, not the
// track, its arc or the focus circle stroked whole and clipped away.
void QuickFocusScreenTest::sandStepDrawsOnlyTheGlass()
{
    using Kind = RecordingPaintDevice::Kind;
    Focus f;
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    ring->setFocus();
    ring->setState(0.4, true, false, 0.3);
    ScreenFixture::settle();
    QVERIFY(ring->hasFocus());
    auto shapes = [](const RecordingPaintDevice &log) {
        QStringList out;
        for (const auto &d : log.draws())
            if (d.kind != Kind::Rect && d.kind != Kind::Pixmap)
                out << QString::fromLatin1(RecordingPaintDevice::name(d.kind));
        return out;
    };

    RecordingPaintDevice step(ring->size());
    // Rendered where it stands in the ring (a region is drawn at the offset given).
    ring->render(&step, ring->glassArea().topLeft(), QRegion(ring->glassArea()), {});
    for (const auto &d : step.draws())
        QVERIFY2(QRectF(ring->glassArea()).contains(d.bounds), RecordingPaintDevice::name(d.kind));
    QCOMPARE(shapes(step), QStringList()); // no path built: the hourglass is a picture
    QCOMPARE(step.drawsOf(Kind::Pixmap).size(), 1);

    // Repainted whole, the ring is all there: the track, the arc and the focus circle.
    RecordingPaintDevice whole(ring->size());
    ring->render(&whole, {}, QRegion(ring->rect()), {});
    const QStringList drawn = shapes(whole);
    QVERIFY2(drawn.count(QStringLiteral("ellipse")) + drawn.count(QStringLiteral("path")) >= 3,
             qPrintable(drawn.join(u' ')));
}

void QuickFocusScreenTest::secondRepaintsArcAndTime_data()
{
    QTest::addColumn<bool>("inBreak");
    QTest::addColumn<int>("seconds"); // run before the second looked at
    QTest::newRow("focus, near the top") << false << 3;
    // The arc's end crosses the ring's right side: the band bulges out of its two ends' box.
    QTest::newRow("focus, at a quarter") << false << 25 * 60 / 4 - 1;
    QTest::newRow("focus, near the end of the interval") << false << 25 * 60 - 30;
    QTest::newRow("break") << true << 40;
}

// A second moves the arc's end and the time: the ring repaints the band where the arc moved
// (whatever else changes there lies within it), the time its own box, and nothing is laid out
// again or repainted besides; the label's accessible name follows the time.
void QuickFocusScreenTest::secondRepaintsArcAndTime()
{
    QFETCH(bool, inBreak);
    QFETCH(int, seconds);
    Focus f;
    f.screen->toggleTimer();
    if (inBreak)
        f.screen->switchToBreak();
    f.ticks(seconds);
    f.screen->sandTimer()->stop(); // the hourglass's own steps are another test's
    ScreenFixture::settle();
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    auto *time = f.screen->findChild<QLabel *>(QStringLiteral("quickFocusTime"));
    QVERIFY(ring && time);
    const double before = ring->value();
    const QImage drawnBefore = ring->grab().toImage();

    struct Log : PaintLog {
        int layouts = 0;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::LayoutRequest)
                ++layouts;
            return PaintLog::eventFilter(o, e);
        }
    } log;
    QList<QWidget *> widgets = f.screen->window()->findChildren<QWidget *>();
    widgets.append(f.screen->window());
    for (QWidget *w : widgets)
        w->installEventFilter(&log);
    f.screen->tick();
    ScreenFixture::settle();
    for (QWidget *w : widgets)
        w->removeEventFilter(&log);

    const double after = ring->value();
    QVERIFY(after != before);
    const QRect arc = ring->arcArea(before, after);
    QCOMPARE(log.layouts, 0);
    bool ringPainted = false, timePainted = false;
    for (const auto &[widget, rect] : log.paints) {
        if (widget == ring) {
            QVERIFY2(
                arc.contains(rect),
                qPrintable(
                    QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
            ringPainted = true;
        } else if (widget == time || widget == time->parentWidget()) {
            timePainted = true;
        } else {
            QFAIL(qPrintable(widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName()));
        }
    }
    QVERIFY(ringPainted && timePainted);
    // Small: a second of the arc, not the ring.
    QVERIFY(arc.width() * arc.height() * 20 < ring->width() * ring->height());
    QVERIFY(!arc.intersects(ring->glassArea()));
    // It strokes the ring there and copies no hourglass picture it would clip away.
    RecordingPaintDevice band(ring->size());
    ring->render(&band, arc.topLeft(), QRegion(arc), {});
    QVERIFY(band.drawsOf(RecordingPaintDevice::Kind::Pixmap).isEmpty());
    QVERIFY(!band.draws().isEmpty());
    QVERIFY(band.drawsOf(RecordingPaintDevice::Kind::Ellipse).isEmpty());
    // With a sand step in the same paint (each second's is), the ring is still not stroked whole.
    RecordingPaintDevice withStep(ring->size());
    ring->render(&withStep, {}, QRegion(arc) | QRegion(ring->glassArea()), {});
    QVERIFY(withStep.drawsOf(RecordingPaintDevice::Kind::Ellipse).isEmpty());

    // What the second changed in the ring's picture lies within the band it repainted. The arc
    // stroked to another length lays its antialiased edges a few levels off all along (up to
    // some 30 of 255 here), which no eye sees; the arc's own ink against the track's is
    // hundreds.
    const QImage drawnAfter = ring->grab().toImage();
    QCOMPARE(drawnAfter.size(), drawnBefore.size());
    const qreal dpr = drawnAfter.devicePixelRatio();
    constexpr int kSeen = 64;
    QRect changed;
    for (int y = 0; y < drawnAfter.height(); ++y)
        for (int x = 0; x < drawnAfter.width(); ++x) {
            const QRgb p = drawnAfter.pixel(x, y), q = drawnBefore.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))})
                > kSeen)
                changed |= QRect(int(x / dpr), int(y / dpr), 1, 1);
        }
    QVERIFY(!changed.isEmpty());
    QVERIFY2(arc.contains(changed),
             qPrintable(QStringLiteral("changed %1,%2 %3x%4, repainted %5,%6 %7x%8")
                            .arg(changed.x())
                            .arg(changed.y())
                            .arg(changed.width())
                            .arg(changed.height())
                            .arg(arc.x())
                            .arg(arc.y())
                            .arg(arc.width())
                            .arg(arc.height())));

    // The band repainted over the picture before is the picture after: exactly so inside every
    // stroke and ground (a pixel as its neighbours), within the same levels on their edges.
    QImage stepped = drawnBefore;
    ring->render(&stepped, arc.topLeft(), QRegion(arc), {});
    auto inside = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (QRect(QPoint(), drawnAfter.size()).contains(x + dx, y + dy)
                    && drawnAfter.pixel(x + dx, y + dy) != drawnAfter.pixel(x, y))
                    return false;
        return true;
    };
    for (int y = 0; y < stepped.height(); ++y)
        for (int x = 0; x < stepped.width(); ++x) {
            const QRgb p = stepped.pixel(x, y), q = drawnAfter.pixel(x, y);
            const int d = std::max(
                {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            QVERIFY2(d <= (inside(x, y) ? 0 : kSeen), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }

    QCOMPARE(time->text(), f.screen->timeText());
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(time);
    QVERIFY(a11y);
    QCOMPARE(a11y->text(QAccessible::Name), f.screen->timeText());
}

void QuickFocusScreenTest::sandPoses_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<int>("pose");
    QTest::newRow("upright") << 0.0 << 0;
    QTest::newRow("one step") << 0.025 << 1;
    QTest::newRow("short of half a step past it") << 0.0374 << 1;
    QTest::newRow("past half a step") << 0.0376 << 2;
    QTest::newRow("a quarter turn") << 0.5 << 20;
    QTest::newRow("the last step") << 0.975 << 39;
    // Upside down it is not the upright hourglass: the last pose is nearer than the first.
    QTest::newRow("in the last half step") << 0.995 << 39;
    QTest::newRow("turned over") << 1.0 << 0;
    QTest::newRow("a cycle later") << 1.3 << 12;
}

// A turn is drawn in the pose nearest it, at most half a step (2.25 degrees) away.
void QuickFocusScreenTest::sandPoses()
{
    QFETCH(double, turn);
    QFETCH(int, pose);
    QCOMPARE(detail::TimerRing::sandPose(turn), pose);
    if (turn < 0.9875)
        QVERIFY(std::abs(detail::TimerRing::poseAngle(pose) - std::fmod(turn, 1.0) * 180.0) <= 2.25 + 1e-9);
}

// A step copies one picture, kept for its pose: the same every time the pose comes back, and
// made once for each of the poses shown. A stopped hourglass keeps none.
void QuickFocusScreenTest::sandStepCopiesOnePicture()
{
    using Kind = RecordingPaintDevice::Kind;
    Focus f;
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    ring->setState(0.4, true, false, 0.0);
    const QList<int> poses{1, 2, 20, 39, 0};
    QHash<int, qint64> pictures;
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int pose : poses) {
            ring->setSandTurn(pose / double(detail::TimerRing::kSandPoses));
            const QRect area = ring->stepArea(pose, 1);
            QVERIFY(ring->glassArea().contains(area));
            RecordingPaintDevice step(ring->size());
            ring->render(&step, area.topLeft(), QRegion(area), {});
            QCOMPARE(step.draws().size(), 1); // no ground filled under it, nothing else drawn
            const auto &copy = step.draws().first();
            QCOMPARE(copy.kind, Kind::Pixmap);
            QVERIFY(copy.transform.type() <= QTransform::TxTranslate); // not turned as it is drawn
            QCOMPARE(copy.bounds, QRectF(area));
            QCOMPARE(copy.pictureSize, QSizeF(area.size()));
            if (cycle == 0)
                pictures.insert(pose, copy.picture);
            else
                QCOMPARE(copy.picture, pictures.value(pose));
        }
    QCOMPARE(QSet<qint64>(pictures.begin(), pictures.end()).size(), poses.size());
    QCOMPARE(ring->sandPictureCount(), poses.size());
    ring->setState(0.4, false, false, 0.0);
    QCOMPARE(ring->sandPictureCount(), 0);
}

void QuickFocusScreenTest::sandStepLeavesWhatAWholeRepaintDraws_data()
{
    QTest::addColumn<int>("pose");
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("the first step") << 1 << qreal(1);
    QTest::newRow("past the side") << 11 << qreal(1);
    QTest::newRow("a quarter turn") << 20 << qreal(1);
    QTest::newRow("turned over, upright again") << 0 << qreal(1);
    QTest::newRow("at twice the pixels") << 11 << qreal(2);
    QTest::newRow("turned over, at twice the pixels") << 0 << qreal(2);
}

// The step repaints its area alone, over the pose before: nothing of that pose is left
// outside it, and within it the same pixels come out as a whole repaint draws.
void QuickFocusScreenTest::sandStepLeavesWhatAWholeRepaintDraws()
{
    QFETCH(int, pose);
    QFETCH(qreal, dpr);
    constexpr int kPoses = detail::TimerRing::kSandPoses;
    Focus f;
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    auto canvas = [&] {
        QImage image(ring->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    ring->setState(0.4, true, false, double((pose + kPoses - 1) % kPoses) / kPoses);
    QImage stepped = canvas();
    ring->render(&stepped, {}, QRegion(ring->rect()), {});
    ring->setSandTurn(double(pose) / kPoses);
    const QRect area = ring->stepArea(pose, dpr);
    ring->render(&stepped, area.topLeft(), QRegion(area), {});

    QImage whole = canvas();
    ring->render(&whole, {}, QRegion(ring->rect()), {});
    QCOMPARE(stepped, whole);
}

void QuickFocusScreenTest::turnDrawsEachPoseOnce_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("at one pixel a point") << qreal(1);
    QTest::newRow("at twice the pixels") << qreal(2);
}

// The first turn draws each pose once, the one before the first step's too: the drawing that
// finds where a pose's ink lies is the one its picture is cut from (drawing it again for the
// picture doubled the turn's cost). Later turns draw nothing; the steps of a whole turn leave
// what a whole repaint draws. Started again, the poses are drawn once more; in the break's
// colour, anew.
void QuickFocusScreenTest::turnDrawsEachPoseOnce()
{
    QFETCH(qreal, dpr);
    constexpr int kPoses = detail::TimerRing::kSandPoses;
    Focus f;
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    auto canvas = [&] {
        QImage image(ring->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    QImage stepped = canvas();
    // Painted whole at the first pose, then stepped as the sand timer does, a turn at a time.
    auto turn = [&] {
        const int before = ring->sandDrawings();
        for (int i = 1; i <= kPoses; ++i) {
            const int pose = i % kPoses;
            ring->setSandTurn(double(pose) / kPoses);
            const QRect area = ring->stepArea(pose, dpr);
            ring->render(&stepped, area.topLeft(), QRegion(area), {});
        }
        return ring->sandDrawings() - before;
    };
    auto start = [&](bool inBreak) {
        const int before = ring->sandDrawings();
        ring->setState(0.4, true, inBreak, 0.0);
        ring->render(&stepped, {}, QRegion(ring->rect()), {});
        return ring->sandDrawings() - before;
    };

    const int first = start(false) + turn();
    QVERIFY2(first <= kPoses + 1, qPrintable(QString::number(first)));
    QImage whole = canvas();
    ring->render(&whole, {}, QRegion(ring->rect()), {});
    QCOMPARE(stepped, whole);
    QCOMPARE(turn(), 0);
    QCOMPARE(ring->sandPictureCount(), kPoses);

    ring->setState(0.4, false, false, 0.0);
    const int again = start(false) + turn();
    QVERIFY2(again <= kPoses, qPrintable(QString::number(again)));

    const int inBreak = start(true) + turn();
    QVERIFY2(inBreak >= kPoses && inBreak <= kPoses + 1, qPrintable(QString::number(inBreak)));
    whole = canvas();
    ring->render(&whole, {}, QRegion(ring->rect()), {});
    QCOMPARE(stepped, whole);
}

void QuickFocusScreenTest::turnedHourglassMatchesItsDrawing_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<qreal>("angle"); // of the pose drawn
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<bool>("inBreak");
    QTest::newRow("upright") << 0.0 << qreal(0) << qreal(1) << false;
    QTest::newRow("a step in") << 0.025 << qreal(4.5) << qreal(1) << false;
    QTest::newRow("a quarter turn") << 0.5 << qreal(90) << qreal(1) << false;
    QTest::newRow("nearly half a turn") << 0.975 << qreal(175.5) << qreal(1) << false;
    QTest::newRow("between two steps") << 0.31 << qreal(54) << qreal(1) << false;
    QTest::newRow("in the last half step") << 0.995 << qreal(175.5) << qreal(1) << false;
    QTest::newRow("in a break") << 0.3 << qreal(54) << qreal(1) << true;
    QTest::newRow("at twice the pixels") << 0.3 << qreal(54) << qreal(2) << false;
}

// The picture a step copies is the hourglass drawn turned to its pose, to the byte: drawn
// once over the ground, where it lands on whole pixels. Turned the wrong way, about the wrong
// point, at the wrong ratio, in the wrong colour or as a bitmap turned, hundreds differ.
void QuickFocusScreenTest::turnedHourglassMatchesItsDrawing()
{
    QFETCH(double, turn);
    QFETCH(qreal, angle);
    QFETCH(qreal, dpr);
    QFETCH(bool, inBreak);
    Focus f;
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    ring->setState(0.4, true, inBreak, turn);
    const QRect glass = ring->glassArea();
    QImage drawn(ring->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(Qt::transparent);
    ring->render(&drawn, glass.topLeft(), QRegion(glass), {});

    const ThemeData &t = AppTheme::of(ring);
    QImage expected(drawn.size(), drawn.format());
    expected.setDevicePixelRatio(dpr);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.fillRect(glass, t.scaffoldBackground);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(QRectF(ring->rect()).center());
        p.rotate(angle);
        AppIcons::paint(p, AppIcon::Hourglass, QRectF(-30, -30, 60, 60), inBreak ? t.success : t.onBackground);
    }
    QCOMPARE(drawn, expected);
}

void QuickFocusScreenTest::settingsSheetSnapsAndApplies()
{
    Focus f;
    f.screen->findChild<QToolButton *>(QStringLiteral("quickFocusSettings"))->click();
    ScreenFixture::settle();
    auto *sheet = qobject_cast<detail::QuickFocusSettingsSheet *>(f.navigator()->topWidget());
    QVERIFY(sheet);
    QCOMPARE(sheet->intervalText(), QStringLiteral("Break After (min): 25 min"));
    QCOMPARE(sheet->breakText(), QStringLiteral("Break Duration (min): 5 min"));
    platform::HapticsRecord haptics;
    sheet->intervalSlider()->setValue(37); // between divisions: cut to 35
    QCOMPARE(f.screen->focusInterval(), 35);
    QCOMPARE(sheet->intervalSlider()->value(), 35);
    QCOMPARE(sheet->intervalText(), QStringLiteral("Break After (min): 35 min"));
    QCOMPARE(haptics.played(), QList<HapticFeedback>{HapticFeedback::SelectionClick});
    sheet->intervalSlider()->setValue(36); // the same whole division: nothing
    QCOMPARE(haptics.played().size(), 1);
    sheet->breakSlider()->setValue(15);
    QCOMPARE(f.screen->breakLength(), 15);
    QCOMPARE(sheet->breakText(), QStringLiteral("Break Duration (min): 15 min"));
    f.fixture->setLanguage(QStringLiteral("zh"));
    QCOMPARE(sheet->breakText(), QStringLiteral("休息时长（分）: 15 min"));
    QVERIFY(platform::unnamedControls(sheet).isEmpty());
}

void QuickFocusScreenTest::landscapeLayoutAndRotationWithSheetOpen()
{
    Focus f;
    QVERIFY(!f.screen->isLandscape());
    f.screen->showSettings();
    ScreenFixture::settle();
    auto *sheet = qobject_cast<detail::QuickFocusSettingsSheet *>(f.navigator()->topWidget());
    QVERIFY(sheet);
    f.fixture->resize({844, 390});
    QVERIFY(f.screen->isLandscape());
    auto *ring = f.screen->findChild<detail::TimerRing *>();
    auto *button = f.mainButton();
    QVERIFY(ring->mapTo(f.screen, QPoint()).x() + ring->width() <= f.screen->width() / 2 + 1);
    QVERIFY(button->mapTo(f.screen, QPoint()).x() >= f.screen->width() / 2 - 1);
    // The sheet is still there and still works; it fits the lower window.
    QCOMPARE(f.navigator()->topWidget(), sheet);
    QVERIFY(f.navigator()->panelOf(sheet)->height() <= 390);
    sheet->breakSlider()->setValue(3);
    QCOMPARE(f.screen->breakLength(), 3);
    f.fixture->resize({390, 844});
    QVERIFY(!f.screen->isLandscape());
    QVERIFY(platform::unnamedControls(f.screen).isEmpty());
}

void QuickFocusScreenTest::waysOut_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("close button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("popped by the app") << 2;
    QTest::newRow("removed below a page") << 3;
    QTest::newRow("destroyed on the stack") << 4;
}

void QuickFocusScreenTest::waysOut()
{
    QFETCH(int, way);
    Focus f;
    QVERIFY(f.busy());
    f.focusAudio->setSoundType(FocusSoundType::Forest);
    f.screen->setFocusInterval(5);
    f.screen->toggleTimer();
    f.ticks(5 * 60);
    QVERIFY(f.messages()->hasSnackBar());
    QVERIFY(f.focusAudio->isFocusActive());
    platform::SystemChrome::setPreferredOrientations({platform::DeviceOrientation::LandscapeLeft});
    QPointer<QTimer> tick = f.screen->tickTimer();
    switch (way) {
    case 0:
        f.screen->findChild<QToolButton *>(QStringLiteral("quickFocusClose"))->click();
        break;
    case 1:
        QTest::keyClick(f.screen, Qt::Key_Escape);
        break;
    case 2:
        f.navigator()->pop();
        break;
    case 3: {
        f.navigator()->push(new QWidget);
        ScreenFixture::settle();
        f.navigator()->popRoute(f.screen);
        break;
    }
    case 4:
        delete f.screen.data();
        break;
    }
    ScreenFixture::settle();
    QVERIFY(!f.screen || !f.screen->isMounted());
    QVERIFY(!f.busy());
    QVERIFY(!f.focusAudio->isFocusActive());
    QVERIFY(!tick || !tick->isActive());
    QVERIFY(!f.messages()->hasSnackBar());
    QCOMPARE(f.messages()->queuedCount(), 0);
    QCOMPARE(platform::SystemChrome::preferredOrientations(), platform::SystemChrome::allOrientations());
    QVERIFY(f.tasks().isEmpty());
}

void QuickFocusScreenTest::proposalAfterCloseDoesNothing()
{
    // A screen closed before its first frame never marks the user busy.
    FocusWorld w;
    auto *s = new QuickFocusScreen(w.container(), false);
    w.navigator()->push(s);
    w.navigator()->pop();
    ScreenFixture::settle();
    QVERIFY(!w.container().read(isBusyUIProvider));
    // Ticks reaching a closed screen change nothing.
    Focus f;
    f.screen->toggleTimer();
    f.ticks(10);
    f.navigator()->pop();
    QVERIFY(f.screen);
    f.screen->tick();
    QCOMPARE(f.screen->elapsedSeconds(), 10);
    QVERIFY(platform::unnamedControls(f.fixture->window()).isEmpty());
}

QTEST_MAIN(QuickFocusScreenTest)
#include "test_quick_focus_screen.moc"
