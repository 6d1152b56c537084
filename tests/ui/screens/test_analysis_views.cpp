// The record views of the analysis tab: the timeline entry (kinds, minutes, what unfolds, the
// media viewers), the voice player over a real WAV file, the photo viewer's zoom, and the
// record dialog.

#include "app/data/localization/app_strings.h"
#include "app/data/providers/media_providers.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/analysis/inline_audio_player.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/journal_media_box.h"
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/ui/screens/analysis/search_result_card.h"
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/ui/screens/analysis/task_list_item.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/haptics.h"
#include "support/analysis_fixture.h"
#include "support/fake_file_player.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// Null when nothing is on top or when the top widget is of another class, so a positive check
// proves both that a page opened and that it is the right kind. The negated check only says that
// no W is on top.
template <class W>
W *top(ScreenFixture &f)
{
    return qobject_cast<W *>(f.navigator()->topWidget());
}

// The fixture's fixed clock. Records are dated relative to it, so the times and dates the tests
// compare do not depend on the day they run.
QDateTime now() { return ScreenFixture::defaultNow(); }

// Builds a completed record planned for 25 minutes, with the id passed for both of the first two
// arguments. The options come by value, so the flags set here do not reach the caller. Completion
// is forced, which is why abandoned and pending records are built with Task directly.
Task kind(const QString &id, Task::Options o)
{
    o.isCompleted = true;
    // A completion time given by the caller is kept; unfoldsAtStart depends on that to place a
    // record seconds ago. Otherwise it is one hour ago, outside the window in which an entry opens
    // unfolded.
    if (!o.completedAt)
        o.completedAt = now().addSecs(-3600);
    // The 25 minutes here are the "25m" in the expected texts: with 32 minutes actual, an entry
    // reads 25m→32m and +7m.
    return Task(id, id, 25min, now().addSecs(-7200), {}, o);
}

// A page to hold entries and dialogs over it.
struct Views {
    // The body runs after all members are built, so the folder, the screen and the fake players
    // exist before the page does.
    Views()
    {
        page = new PlaceholderPage(f.container(), QStringLiteral("host"));
        f.setRoot(page);
        ScreenFixture::settle();
    }
    // Adds an entry to the host page at a fixed 360 by 200 and settles before returning, so
    // callers can check it at once. Entries made one after another lie on the same spot; tests
    // hold the pointers and address them directly. The colour tests compare with the of(false)
    // palettes, in line with the false passed here.
    TimelineItemWithLine *entry(const Task &task, bool last = false, std::function<void()> longPress = {})
    {
        auto *item = new TimelineItemWithLine(f.container(), task, false, last, std::move(longPress), page);
        item->setGeometry(0, 0, 360, 200);
        item->show();
        ScreenFixture::settle();
        return item;
    }
    QTemporaryDir dir; // the documents folder: journal media are read only from inside it
    // Must stay declared after dir, since its initialiser reads dir.path(). Members are destroyed
    // in reverse order, so the folder also outlives the screen that reads from it.
    ScreenFixture f{ScreenFixture::defaultNow(), {390, 844}, {documentsFolderProvider.overrideWithValue(dir.path())}};
    // Part of the fixture so that it is in place before a test makes an audio player; last() then
    // gives the fake behind the newest one.
    FakeFilePlayers players;
    QWidget *page;
};

} // namespace

// Qt Test runs each slot once, or once for each row of the matching _data slot. The tests that
// show views make their own Views, so the folder, the navigator and the fake players start fresh
// for every row. The usual path is to build a record, show it, settle, act, settle again, and then
// check.
class TestAnalysisViews : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. Without animations a page that is
    // opened or popped is in its final state after settling, which the checks on the top widget
    // count on.
    void init() { platform::Navigator::setAnimationsEnabled(false); }

    // An empty string in a column means that part is absent. Rows without a kind flag show minutes
    // and, if whole minutes differ, a deviation; flagged rows show only a chip.
    void firstLine_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("deviation");
        QTest::newRow("plain over") << kind("a", {.actualDuration = 32min}) << QString() << QStringLiteral("25m→32m")
                                    << QStringLiteral("+7m");
        QTest::newRow("plain under") << kind("b", {.actualDuration = 20min}) << QString() << QStringLiteral("25m→20m")
                                     << QStringLiteral("-5m");
        // Seconds are dropped before comparing: 25:40 counts as 25 minutes, the difference from
        // the plan is 0, and no deviation pill appears.
        QTest::newRow("plain 25:40") << kind("c", {.actualDuration = 25min + 40s}) << QString()
                                     << QStringLiteral("25m→25m") << QString();
        QTest::newRow("plain without actual") << kind("d", {}) << QString() << QStringLiteral("25m") << QString();
        // The 40 minutes would give +15m on a plain record, so the empty columns show that the
        // chip replaces the minutes and not that there was nothing to show.
        QTest::newRow("decision: chip, no minutes") << kind("e", {.actualDuration = 40min, .isDecision = true})
                                                    << QStringLiteral("Decision") << QString() << QString();
        QTest::newRow("venting") << kind("f", {.isVenting = true}) << QStringLiteral("Venting") << QString()
                                 << QString();
        QTest::newRow("quick focus") << kind("g", {.actualDuration = 25min, .isQuickFocus = true})
                                     << QStringLiteral("Focus") << QString() << QString();
        // Two flags: quick focus, then venting, then decision.
        QTest::newRow("decision and venting") << kind("h", {.isDecision = true, .isVenting = true})
                                              << QStringLiteral("Venting") << QString() << QString();
        QTest::newRow("decision and quick focus")
            << kind("i", {.actualDuration = 5min, .isDecision = true, .isQuickFocus = true}) << QStringLiteral("Focus")
            << QString() << QString();
        QTest::newRow("venting and quick focus") << kind("j", {.isQuickFocus = true, .isVenting = true})
                                                 << QStringLiteral("Focus") << QString() << QString();
    }
    void firstLine()
    {
        QFETCH(Task, task);
        QFETCH(QString, chip);
        QFETCH(QString, minutes);
        QFETCH(QString, deviation);
        Views v;
        auto *item = v.entry(task);
        QCOMPARE(item->chipText(), chip);
        QCOMPARE(item->minutesText(), minutes);
        // The entry has no pill at all when there is no deviation, so a null pill is read as an
        // empty text to match the table.
        QCOMPARE(item->deviationPill() ? item->deviationPill()->text() : QString(), deviation);
        // The sign picks the colour: "+7m" must use the overrun colour, "-5m" the underrun one.
        if (item->deviationPill())
            QCOMPARE(item->deviationPill()->foreground(),
                     deviation.startsWith('+') ? InsightPalette::of(false).overrun
                                               : InsightPalette::of(false).underrun);
        // One value serves all rows because kind gives them the same start and completion times.
        QCOMPARE(item->timeLabel()->text(), QStringLiteral("08:30"));
        QCOMPARE(unnamedControlNames(item), QStringList{});
    }

    // The dot ranks the flags differently from the chip. A decision that is also venting has the
    // decision dot but the "Venting" chip, and venting with quick focus has the venting dot but
    // the "Focus" chip. The two orders cannot share one lookup.
    void dotColours()
    {
        Views v;
        const InsightPalette &pal = InsightPalette::of(false);
        // Two flags: the order of the tests decides.
        QCOMPARE(v.entry(kind("dv", {.isDecision = true, .isVenting = true}))->dotColor(), pal.decision);
        QCOMPARE(v.entry(kind("vq", {.isQuickFocus = true, .isVenting = true}))->dotColor(), pal.venting);
        QCOMPARE(v.entry(kind("q", {.isQuickFocus = true}))->dotColor(), pal.quickFocus);
        // Without a kind flag the dot falls back to the state: success when completed, danger when
        // abandoned.
        QCOMPARE(v.entry(kind("done", {}))->dotColor(), AppTheme::of(false).success);
        QCOMPARE(
            v.entry(Task(QStringLiteral("x"), QStringLiteral("x"), 5min, now(), {}, {.isAbandoned = true}))->dotColor(),
            AppTheme::of(false).danger);
    }

    // The rows fix two conditions: the record must be a venting one, and it must be recent. The
    // limit lies somewhere between 10 and 20 seconds.
    void unfoldsAtStart_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("venting");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("venting 10 s ago") << 10 << true << true;
        QTest::newRow("venting 20 s ago") << 20 << true << false;
        QTest::newRow("quick focus 10 s ago") << 10 << false << false;
    }
    void unfoldsAtStart()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, venting);
        QFETCH(bool, expanded);
        Views v;
        // Quick focus is set to the opposite of venting so that each row has exactly one kind. The
        // note gives every row something to unfold, so a missing label can only mean the entry is
        // folded.
        auto *item = v.entry(kind("r",
                                  {.completedAt = now().addSecs(-secondsAgo),
                                   .journalNote = QStringLiteral("note"),
                                   .isQuickFocus = !venting,
                                   .isVenting = venting}));
        QCOMPARE(item->expanded(), expanded);
        // The checked state has to follow the unfolded state, because a checkable control reports
        // that state to assistive technology.
        QCOMPARE(item->isChecked(), expanded);
        // The note label exists only while the entry is unfolded; folded, the accessor returns
        // null and not a hidden label.
        QCOMPARE(item->noteLabel() != nullptr, expanded);
    }

    void tapToggles()
    {
        Views v;
        auto *item = v.entry(
            kind("t", {.journalLocation = QStringLiteral("Park"), .journalNote = QStringLiteral("Nice")}));
        // Completed an hour ago and not venting, so the entry starts folded and the first tap must
        // open it.
        QVERIFY(!item->expanded());
        QVERIFY(!item->noteLabel());
        // Created just before the tap, so the list compared below holds only what that tap played:
        // exactly one selection click.
        platform::HapticsRecord haptics;
        tap(item, QPoint(200, 10));
        ScreenFixture::settle();
        QVERIFY(item->expanded());
        QCOMPARE(item->locationLabel()->text(), QStringLiteral("Park"));
        QCOMPARE(item->noteLabel()->text(), QStringLiteral("Nice"));
        QCOMPARE(haptics.played(), (QList<platform::HapticFeedback>{platform::HapticFeedback::SelectionClick}));
        // The same point near the top edge must also close the entry, now that its contents are
        // showing.
        tap(item, QPoint(200, 10));
        ScreenFixture::settle();
        QVERIFY(!item->expanded());
        // Folding takes the label away again, so a pointer fetched while unfolded must not be kept
        // across a toggle.
        QVERIFY(!item->noteLabel());
    }

    void journalRules()
    {
        Views v;
        const QDir d(v.dir.path());
        // A real picture inside the documents folder: where a thumbnail is missing below, the kind
        // of record is the reason and not the file.
        const QString photo = writeJournalPhoto(d, QStringLiteral("p.jpg"), Qt::red, Qt::blue);
        // The venting placeholder note is never shown; a venting photo makes no thumbnail.
        auto *vent = v.entry(
            kind("v", {.journalImagePath = photo, .journalNote = QStringLiteral("语音倾诉"), .isVenting = true}));
        // These records are an hour old and start folded. Unfolding them directly is needed, or
        // the null checks would pass without testing the rule.
        vent->setExpanded(true);
        QVERIFY(!vent->noteLabel());
        QVERIFY(!vent->thumbnail());
        // Also when it is a decision too, whose dot comes first.
        auto *ventDecision = v.entry(kind("vd", {.journalImagePath = photo, .isDecision = true, .isVenting = true}));
        ventDecision->setExpanded(true);
        QVERIFY(!ventDecision->thumbnail());
        auto *focus = v.entry(
            kind("q", {.journalImagePath = photo, .journalMediaMirrored = true, .isQuickFocus = true}));
        focus->setExpanded(true);
        ScreenFixture::settle(); // the picture is read on a worker
        QVERIFY(focus->thumbnail());
        QVERIFY(focus->thumbnail()->hasPicture());
        QVERIFY(focus->thumbnail()->isMirrored());
        // A stored path that is missing, or a folder: the dim ground, no crash.
        auto *missing = v.entry(kind("m", {.journalImagePath = d.filePath(QStringLiteral("gone.jpg"))}));
        missing->setExpanded(true);
        ScreenFixture::settle();
        // A file that cannot be read still gets its thumbnail box; only the picture in it is
        // absent. Code using the box has to check hasPicture and not just the pointer.
        QVERIFY(missing->thumbnail());
        QVERIFY(!missing->thumbnail()->hasPicture());
        // The folder passed is the documents folder itself, so this path exists and fails only
        // because it is not a picture file.
        auto *folder = v.entry(kind("f", {.journalImagePath = v.dir.path()}));
        folder->setExpanded(true);
        ScreenFixture::settle();
        QVERIFY(!folder->thumbnail()->hasPicture());
        // A picture outside the documents folder is never opened, nor one a link inside leads to.
        QTemporaryDir elsewhere;
        // Written by the same helper as the photo that loads above, so its place on disk is what
        // keeps it from showing.
        const QString outside = writeJournalPhoto(QDir(elsewhere.path()), QStringLiteral("o.jpg"), Qt::red, Qt::blue);
        const QString link = d.filePath(QStringLiteral("link.jpg"));
        // If the link could not be made, its path would simply be missing and the check below
        // would pass for the wrong reason.
        QVERIFY(QFile::link(outside, link));
        for (const QString &path : {outside, link, d.filePath(QStringLiteral("../")) + QFileInfo(outside).fileName()}) {
            auto *foreign = v.entry(kind("o", {.journalImagePath = path}));
            foreign->setExpanded(true);
            ScreenFixture::settle();
            // The path is printed on failure because the loop would otherwise not tell which case
            // broke.
            QVERIFY2(!foreign->thumbnail()->hasPicture(), qPrintable(path));
        }
        v.f.grab(); // painting them is safe too
    }

    // A note of more than 100 lines, counted as they wrap, shows 100 with an ellipsis ending
    // the last; up to 100 show whole.
    void longNoteCutWithEllipsis_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("cut");
        QStringList hundred;
        for (int i = 1; i <= 100; ++i)
            hundred << QStringLiteral("line %1").arg(i);
        // Joining 100 lines uses 99 line breaks, so this is exactly at the limit and must stay
        // whole; the next row adds one line and must be cut.
        QTest::newRow("100 lines") << hundred.join(QLatin1Char('\n')) << false;
        QTest::newRow("101 lines") << (hundred.join(QLatin1Char('\n')) + QStringLiteral("\nline 101")) << true;
        // 3000 words without a single line break, so only lines counted after wrapping can pass
        // the limit. Trimming drops the last space.
        QTest::newRow("one paragraph that wraps") << QStringLiteral("word ").repeated(3000).trimmed() << true;
        // 1048576 characters without a space offer no word boundary, so the text has to be broken
        // inside the word.
        QTest::newRow("a megabyte in one line") << QString(1 << 20, QLatin1Char('x')) << true;
    }
    void longNoteCutWithEllipsis()
    {
        QFETCH(QString, note);
        QFETCH(bool, cut);
        Views v;
        auto *item = v.entry(kind("n", {.journalNote = note}));
        item->setExpanded(true);
        ScreenFixture::settle();
        QLabel *label = item->noteLabel();
        QVERIFY(label);
        // The cut text carries its own line breaks, also where the note only wrapped, so splitting
        // at them gives the lines as shown.
        const QStringList shown = label->text().split(QLatin1Char('\n'));
        const QChar ellipsis(0x2026);
        QCOMPARE(shown.last().endsWith(ellipsis), cut);
        // A cut note keeps exactly 100 lines, the ellipsis being part of the last one. A note
        // within the limit must come through unchanged, character for character.
        if (cut)
            QCOMPARE(shown.size(), 100);
        else
            QCOMPARE(label->text(), note);
        // Each line is measured in the label's own font. A line wider than the label would wrap
        // once more and push the display past 100 lines.
        const QFontMetrics fm(label->font());
        for (const QString &line : shown)
            QVERIFY2(fm.horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line.left(40)));
    }

    void mediaViewer()
    {
        Views v;
        const QDir d(v.dir.path());
        const QString photo = writeJournalPhoto(d, QStringLiteral("p.jpg"), Qt::red, Qt::blue);
        // Both recorded: the video wins.
        auto *both = v.entry(
            kind("b", {.journalImagePath = photo, .journalVideoPath = d.filePath(QStringLiteral("clip.mp4"))}));
        // The clip was not written to disk; the check is only which viewer the click opens.
        both->setExpanded(true);
        both->thumbnail()->click();
        ScreenFixture::settle();
        QVERIFY(top<VideoPlayerDialog>(v.f));
        // The player has to go first, or it would still be there when the next entry opens its
        // viewer.
        v.f.navigator()->pop();
        ScreenFixture::settle();
        auto *image = v.entry(kind("i", {.journalImagePath = photo, .journalMediaMirrored = true}));
        image->setExpanded(true);
        image->thumbnail()->click();
        ScreenFixture::settle();
        auto *viewer = top<PhotoViewerPage>(v.f);
        QVERIFY(viewer);
        QVERIFY(viewer->hasImage());
        // The mirrored flag has to travel from the record through the entry to the viewer.
        QVERIFY(viewer->isMirrored());
        QCOMPARE(unnamedControlNames(viewer), QStringList{});
        // Esc closes it on a desktop.
        QTest::keyClick(viewer, Qt::Key_Escape);
        ScreenFixture::settle();
        QVERIFY(!top<PhotoViewerPage>(v.f));
        // A missing file: the error mark, and the back control still closes it.
        TimelineItemWithLine::showMediaViewer(v.f.container(), v.page,
                                              kind("g", {.journalImagePath = d.filePath(QStringLiteral("gone.jpg"))}));
        ScreenFixture::settle();
        auto *gone = top<PhotoViewerPage>(v.f);
        // The pointer is tested first, so a viewer that did not open fails the check instead of
        // being dereferenced.
        QVERIFY(gone && !gone->hasImage());
        // Paints the viewer in its error state, which the other checks do not force to happen.
        v.f.grab();
        gone->backButton()->click();
        ScreenFixture::settle();
        QVERIFY(!top<PhotoViewerPage>(v.f));
    }

    void photoZoom()
    {
        Views v;
        const QString photo = writeJournalPhoto(QDir(v.dir.path()), QStringLiteral("p.jpg"), Qt::red, Qt::blue);
        auto *viewer = new PhotoViewerPage(v.f.container(), photo, false);
        PhotoViewerPage::show(v.f.navigator(), viewer);
        ScreenFixture::settle();
        const QRectF fitted = viewer->imageRect();
        // The half pixel allows for rounding when the picture is fitted to the page.
        QVERIFY(fitted.width() <= viewer->width() + 0.5 && fitted.height() <= viewer->height() + 0.5);
        // Thirty steps of 1.3 multiply to about 2600, far beyond any useful zoom, so the scale
        // must stop exactly at its maximum. The loop with 0.7 shrinks it to about 0.00002 of that
        // and must stop at the minimum.
        for (int i = 0; i < 30; ++i)
            viewer->zoomBy(1.3, viewer->rect().center());
        QCOMPARE(viewer->scale(), PhotoViewerPage::kMaxScale);
        for (int i = 0; i < 30; ++i)
            viewer->zoomBy(0.7, viewer->rect().center());
        QCOMPARE(viewer->scale(), PhotoViewerPage::kMinScale);
        // Panned far, the picture keeps within 20 of the edges.
        viewer->zoomBy(4.0, viewer->rect().center());
        // Far more than the picture can move, so the position checked next is the one the limit
        // leaves.
        viewer->panBy(QPointF(10000, 0));
        QVERIFY(viewer->imageRect().left() <= PhotoViewerPage::kBoundaryMargin + 0.5);
        wheel(viewer, -3);
        QVERIFY(viewer->scale() < PhotoViewerPage::kMaxScale);
    }

    void audioReplaysAfterEnd()
    {
        Views v;
        const QString wav = writeVentingWav(QDir(v.dir.path()), QStringLiteral("v.wav"), 2500);
        auto *player = new InlineAudioPlayer(wav, false, v.page);
        player->resize(300, 56);
        player->show();
        ScreenFixture::settle();
        auto *fake = v.players.last();
        QVERIFY(fake);
        QCOMPARE(player->duration(), qint64(2500)); // from the WAV header the audio helper wrote
        // Times are cut to whole seconds: 2500 ms reads 00:02, and below 1250 ms reads 00:01.
        QCOMPARE(player->durationText(), QStringLiteral("00:02"));
        QCOMPARE(player->progress(), 0.0);
        player->playButton()->click();
        QVERIFY(player->playing());
        // Half of 2500 ms, hence the progress of exactly 0.5.
        fake->advanceTo(1250);
        QCOMPARE(player->progress(), 0.5);
        QCOMPARE(player->positionText(), QStringLiteral("00:01"));
        fake->reachEnd();
        QVERIFY(!player->playing()); // the end counts as not playing
        QCOMPARE(player->progress(), 1.0);
        // Drops the calls of the first playback so that the list compared next holds only what the
        // second press causes.
        fake->calls.clear();
        player->playButton()->click();
        // The order matters: a player resting at its end has to be taken back to the start before
        // it is told to play.
        QCOMPARE(fake->calls, (QStringList{"seek 0", "play"}));
        QVERIFY(player->playing());
        QCOMPARE(player->position(), qint64(0));
        // The same button pauses while sound is playing, so the third press must not seek again.
        player->playButton()->click();
        QCOMPARE(fake->calls.last(), QStringLiteral("pause"));
        QVERIFY(!player->playing());
        QCOMPARE(unnamedControlNames(player), QStringList{});
    }

    void audioFailures()
    {
        Views v;
        // Has to exist before the player is made, since the load error is logged while the player
        // loads its file.
        platform::DebugLogCapture log;
        auto *missing = new InlineAudioPlayer(QDir(v.dir.path()).filePath(QStringLiteral("gone.wav")), true, v.page);
        ScreenFixture::settle();
        QCOMPARE(missing->durationText(), QStringLiteral("00:00"));
        QCOMPARE(missing->positionText(), QStringLiteral("00:00"));
        // Exactly one line: the failure is reported once, and the player stays usable with both
        // times at 00:00.
        QVERIFY(log.lines().size() == 1 && log.lines().first().startsWith(QStringLiteral("Error loading audio: ")));
        // An empty recording reports no length: an empty bar.
        const QString empty = writeVentingWav(QDir(v.dir.path()), QStringLiteral("e.wav"), 0);
        auto *silent = new InlineAudioPlayer(empty, false, v.page);
        ScreenFixture::settle();
        QCOMPARE(silent->duration(), qint64(0));
        // Progress is position over length, so a length of 0 must give 0.0 and not the result of
        // dividing by zero.
        QCOMPARE(silent->progress(), 0.0);
        // Gone before its file loaded: nothing reaches it.
        auto *gone = new InlineAudioPlayer(empty, false, v.page);
        // Deleted before settling, while its load is still under way. The result arrives during
        // the settle below and must find no widget to touch.
        delete gone;
        ScreenFixture::settle();
    }

    void realPlayerReplays()
    {
        // An unset variable reads as an empty string, so the test is skipped unless it is asked
        // for.
        if (qEnvironmentVariable("VORLO_MEDIA_TESTS") != QLatin1String("1"))
            QSKIP("real media playback runs only with VORLO_MEDIA_TESTS=1");
        // No Views is made here, so no fake players are installed; the empty factory clears
        // whatever an earlier test set, and create() gives the real player.
        platform::FilePlayer::setFactory({});
        QTemporaryDir dir;
        const QString wav = writeVentingWav(QDir(dir.path()), QStringLiteral("v.wav"), 300);
        auto player = platform::FilePlayer::create();
        auto loaded = player->setFilePath(wav);
        // Loading and playing finish through the event loop, so each step is polled for up to 10
        // seconds instead of being checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), 10000);
        player->play();
        // The end has to be reached before seeking, or the second play would only continue a
        // running playback and not replay.
        QTRY_VERIFY_WITH_TIMEOUT(player->processing() == platform::FilePlayer::Processing::Completed, 10000);
        player->seek(0);
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 10000);
    }

    // Empty planned and actual columns mean the dialog has no time block; "--" means the block is
    // there but no actual time was recorded.
    void recordStatus_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("planned");
        QTest::addColumn<QString>("actual");
        const QDateTime at = now();
        // 32:30 is shown as 32m: the dialog drops seconds as the timeline does.
        QTest::newRow("completed") << kind("c", {.actualDuration = 32min + 30s}) << QStringLiteral("en")
                                   << QStringLiteral("COMPLETED") << QStringLiteral("25m") << QStringLiteral("32m");
        // Built directly because kind would also mark the record as completed.
        QTest::newRow("abandoned") << Task(QStringLiteral("a"), QStringLiteral("a"), 10min, at, {},
                                           {.isAbandoned = true})
                                   << QStringLiteral("en") << QStringLiteral("ABANDONED") << QStringLiteral("10m")
                                   << QStringLiteral("--");
        QTest::newRow("pending") << Task(QStringLiteral("p"), QStringLiteral("p"), 45min, at, {})
                                 << QStringLiteral("en") << QStringLiteral("PENDING TASKS") << QStringLiteral("45m")
                                 << QStringLiteral("--");
        QTest::newRow("chinese unchanged")
            << Task(QStringLiteral("p"), QStringLiteral("p"), 45min, at, {}) << QStringLiteral("zh")
            << QStringLiteral("待完成") << QStringLiteral("45m") << QStringLiteral("--");
        // Unlike the timeline, where a venting entry shows only its chip, the dialog keeps the
        // times for venting and drops them for decisions and quick focus.
        QTest::newRow("venting keeps the time block")
            << kind("v", {.actualDuration = 3min, .isVenting = true}) << QStringLiteral("en")
            << QStringLiteral("COMPLETED") << QStringLiteral("25m") << QStringLiteral("3m");
        QTest::newRow("decision: no time block") << kind("d", {.isDecision = true}) << QStringLiteral("en")
                                                 << QStringLiteral("COMPLETED") << QString() << QString();
        QTest::newRow("quick focus: no time block")
            << kind("q", {.actualDuration = 25min, .isQuickFocus = true}) << QStringLiteral("en")
            << QStringLiteral("COMPLETED") << QString() << QString();
    }
    void recordStatus()
    {
        QFETCH(Task, task);
        QFETCH(QString, language);
        QFETCH(QString, pill);
        QFETCH(QString, planned);
        QFETCH(QString, actual);
        Views v;
        auto *dialog = new TaskDetailDialog(v.f.container(), task, false, language);
        TaskDetailDialog::show(v.f.navigator(), dialog);
        ScreenFixture::settle();
        QCOMPARE(dialog->statusPill()->text(), pill);
        // One date serves all rows: the records start at now or two hours before it, on the same
        // day. The Chinese row expects this form as well.
        QCOMPARE(dialog->dateLabel()->text(), QStringLiteral("Dec 18, 2026")); // the planned start
        // Without a time block the value labels are null, read here as empty texts to match the
        // table.
        QCOMPARE(dialog->plannedValue() ? dialog->plannedValue()->text() : QString(), planned);
        QCOMPARE(dialog->actualValue() ? dialog->actualValue()->text() : QString(), actual);
        QVERIFY(dialog->width() <= 400);
        QCOMPARE(unnamedControlNames(dialog), QStringList{});
        // The close button's name must come from the language given to the dialog, which the
        // Chinese row puts to the test.
        QCOMPARE(dialog->closeButton()->accessibleName(), AppStrings::get(QStringLiteral("nav_close"), language));
        dialog->closeButton()->click();
        ScreenFixture::settle();
        QVERIFY(!top<TaskDetailDialog>(v.f));
    }

    // A title of megabytes (a stored record) is cut before layout in every record view: the
    // timeline entry, the list row, the search result and the record dialog show and name its start.
    void hugeTitleIsCutBeforeLayout()
    {
        // Five characters and then 10485760 more, with no space after "Move ", so there is no
        // later word at which to break.
        const QString huge = QStringLiteral("Move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
        // Only the title is replaced; the record stays completed, with kind's times.
        const Task task = kind(QStringLiteral("h"), {}).copyWith({.title = huge});
        Views v;
        // The query "move" matches the start of the title, so the search result has to add its
        // highlight to the shortened text.
        QList<QWidget *> views{v.entry(task), new TaskListItem(task, false, {}, {}, v.page),
                               new SearchResultCard(task, false, QStringLiteral("move"), {}, v.page)};
        auto *dialog = new TaskDetailDialog(v.f.container(), task, false, QStringLiteral("en"));
        TaskDetailDialog::show(v.f.navigator(), dialog);
        views << dialog;
        for (QWidget *view : views) {
            view->show();
            ScreenFixture::settle();
            QList<QWidget *> all = view->findChildren<QWidget *>();
            // findChildren leaves out the widget it is called on, and the entry itself carries an
            // accessible name too.
            all << view;
            for (QWidget *w : all) {
                QVERIFY(w->accessibleName().size() <= platform::kDisplayChars);
                if (auto *l = qobject_cast<QLabel *>(w)) // the search result's markup comes on top
                    QVERIFY(l->text().size() <= 2 * platform::kDisplayChars);
                if (auto *b = qobject_cast<QAbstractButton *>(w))
                    QVERIFY(b->text().size() <= platform::kDisplayChars);
            }
            // The three list views must name themselves by the start of the title. The dialog is
            // exempt, though the length limits above still hold for it.
            QVERIFY(view->accessibleName().startsWith(QStringLiteral("Move x")) || view == dialog);
        }
        dialog->closeButton()->click();
        ScreenFixture::settle();
    }

    void recordJournal()
    {
        Views v;
        const QDir d(v.dir.path());
        const QString photo = writeJournalPhoto(d, QStringLiteral("p.jpg"), Qt::red, Qt::blue);
        // Shows a dialog on the navigator and returns it settled; each caller has to pop it before
        // the next case.
        auto open = [&](const Task &t) {
            auto *dialog = new TaskDetailDialog(v.f.container(), t, false, QStringLiteral("en"));
            TaskDetailDialog::show(v.f.navigator(), dialog);
            ScreenFixture::settle();
            return dialog;
        };
        // Only an empty note: no journal at all.
        auto *bare = open(kind("n", {.journalNote = QString()}));
        // An empty note counts as no note, so the journal part is not built and the accessor
        // returns null.
        QVERIFY(!bare->journal());
        v.f.navigator()->pop();
        // A mirrored photo: the box (tag included) mirrored, the photo dialog mirrored.
        auto *withPhoto = open(kind("p",
                                    {.journalImagePath = photo,
                                     .journalLocation = QStringLiteral("Park"),
                                     .journalNote = QStringLiteral("Quiet"),
                                     .journalMediaMirrored = true}));
        QCOMPARE(withPhoto->locationLabel()->text(), QStringLiteral("Park"));
        QCOMPARE(withPhoto->noteLabel()->text(), QStringLiteral("Quiet"));
        QVERIFY(withPhoto->mediaBox()->isMirrored());
        QCOMPARE(withPhoto->mediaBox()->tag(), QStringLiteral("Photo"));
        withPhoto->mediaBox()->click();
        ScreenFixture::settle();
        auto *photoDialog = top<PhotoDialog>(v.f);
        QVERIFY(photoDialog && photoDialog->hasImage() && photoDialog->isMirrored());
        // Two pops, because the photo dialog lies on top of the record dialog.
        v.f.navigator()->pop();
        v.f.navigator()->pop();
        ScreenFixture::settle();
        // A video (with its still): the player, never the still on its own.
        auto *video = open(
            kind("v", {.journalImagePath = photo, .journalVideoPath = d.filePath(QStringLiteral("clip.mp4"))}));
        QCOMPARE(video->mediaBox()->tag(), QStringLiteral("Video"));
        video->mediaBox()->click();
        ScreenFixture::settle();
        QVERIFY(top<VideoPlayerDialog>(v.f));
        // With no routes the loop below would pass without checking anything.
        QVERIFY(!v.f.navigator()->routes().isEmpty());
        // Every route is searched and not just the top one, so a photo dialog opened underneath
        // the player would be found as well.
        for (const auto &r : v.f.navigator()->routes())
            QVERIFY(!qobject_cast<PhotoDialog *>(r.widget.data()));
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAnalysisViews)
#include "test_analysis_views.moc"
