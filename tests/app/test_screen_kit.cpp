// The dialog, overlay and layout kit: dialog actions in a row or stacked, scrolling content,
// closing by a tap beside it; the loading overlay's quote; the empty view's button; the width
// limit; the video player's times, mirroring and a file it cannot open.

#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/custom_loading_overlay.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/debug_log.h"
#include "support/gestures.h"
#include "support/no_media_module.h"
#include "support/screen_fixture.h"

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

// Tests the shared widgets one at a time. Those that need a navigator, providers or a language run
// in a ScreenFixture over a placeholder page, where depth 1 means that only the page is left; the
// empty view, the width limit and the time format are tested without one. Checks read geometry,
// painted pixels, futures and the log rather than internal state where they can. The two playback
// tests skip themselves when the machine lacks what they need, so a pass there may mean that
// nothing was played.
class ScreenKitTest : public QObject {
    Q_OBJECT

private:
    // Builds a dialog with the given number of buttons, titled "Action 0" upwards. Nothing is
    // connected to the buttons, so a test that wants one to close the dialog connects it itself.
    // It stands outside the slots section, or Qt Test would take it for a test.
    static CustomDialog *dialogWith(int actions, const QString &text = QStringLiteral("Body"))
    {
        QList<QWidget *> buttons;
        for (int i = 0; i < actions; ++i)
            buttons << CustomDialog::actionButton(QStringLiteral("Action %1").arg(i));
        return new CustomDialog(QStringLiteral("Title"), text, buttons);
    }

private slots:
    // A framed sheet repaints with the theme's typed colour of its ground after a light/dark
    // change, the handle with it.
    void sheetFrameRepaintsOnAThemeChange_data()
    {
        // The ground travels as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("ground");
        QTest::newRow("sheet") << int(SheetFrame::Ground::Sheet);
        QTest::newRow("page") << int(SheetFrame::Ground::Page);
        QTest::newRow("card") << int(SheetFrame::Ground::Card);
        QTest::newRow("light panel") << int(SheetFrame::Ground::Light);
    }
    void sheetFrameRepaintsOnAThemeChange()
    {
        QFETCH(int, ground);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *sheet = new platform::Screen(f.container(), QStringLiteral("sheet"));
        auto *v = new QVBoxLayout(sheet);
        v->addWidget(SheetFrame::dragHandle(sheet), 0, Qt::AlignHCenter);
        // The empty 120 keeps the middle of the sheet free of the handle, so the pixel read there
        // is bare ground.
        v->addSpacing(120);
        SheetFrame::attach(sheet, 24, SheetFrame::Ground(ground));
        f.navigator()->showModalBottomSheet(sheet, SheetFrame::options(QStringLiteral("sheet")));
        ScreenFixture::settle();
        // Light, dark and light again covers the change in both directions; the last pass catches
        // a colour that is taken over once and then kept.
        for (const bool dark : {false, true, false}) {
            f.setDark(dark);
            ScreenFixture::settle();
            const ThemeData &t = AppTheme::of(dark);
            // What is none of the three named grounds falls through to the sheet's colour, which
            // is the case for Ground::Sheet.
            const QColor want = ground == int(SheetFrame::Ground::Page) ? t.scaffoldBackground
                : ground == int(SheetFrame::Ground::Card)               ? t.card
                : ground == int(SheetFrame::Ground::Light)              ? t.lightPanel
                                                                        : t.sheetBackground;
            // The colour the frame reports and the one it paints are checked separately: the first
            // could be right while the old picture is still on screen.
            QCOMPARE(SheetFrame::of(sheet)->background(), want);
            const QImage picture = sheet->grab().toImage();
            QCOMPARE(QColor(picture.pixel(sheet->width() / 2, sheet->height() / 2)), want);
        }
    }

    // One or two actions share a row in equal parts 12 apart; three or more are stacked at
    // full width, 12 apart.
    void actionsInARowOrStacked_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("one") << 1 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("three") << 3 << true;
        QTest::newRow("four") << 4 << true;
    }
    void actionsInARowOrStacked()
    {
        QFETCH(int, count);
        QFETCH(bool, stacked);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *dialog = dialogWith(count);
        CustomDialog::show(f.navigator(), dialog);
        ScreenFixture::settle();
        QCOMPARE(dialog->actionsStacked(), stacked);
        QCOMPARE(dialog->panel()->width(), CustomDialog::kMaxWidth); // 390 - 2 x 24 is wider
        const auto &a = dialog->actions();
        // The width left for the actions once the panel's padding of 24 on both sides is taken
        // off.
        const int inner = dialog->panel()->width() - 2 * 24;
        for (int i = 0; i < count; ++i) {
            QVERIFY(a[i]->isVisible());
            // An action's own position is relative to its parent, so it is mapped to the dialog,
            // the same coordinates the panel's geometry is in.
            QVERIFY(dialog->panel()->geometry().contains(QRect(a[i]->mapTo(dialog, QPoint()), a[i]->size())));
        }
        if (stacked) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(a[i]->width(), inner);
            // The gap runs from the lower edge of one action to the top of the next; y + height is
            // used because QRect::bottom() would be one less.
            for (int i = 1; i < count; ++i)
                QCOMPARE(a[i]->y() - (a[i - 1]->y() + a[i - 1]->height()), 12);
        } else if (count == 2) {
            QCOMPARE(a[0]->y(), a[1]->y());
            // Equal parts may differ by a pixel when the width is odd: 271 less the gap of 12
            // leaves 259, which splits into 129 and 130.
            QVERIFY(std::abs(a[0]->width() - a[1]->width()) <= 1);
            QCOMPARE(a[1]->x() - (a[0]->x() + a[0]->width()), 12);
            // Together with the gap the two widths must fill the row, so a rounding pixel may not
            // be lost.
            QCOMPARE(a[0]->width() + a[1]->width() + 12, inner);
        } else {
            QCOMPARE(a[0]->width(), inner);
        }
    }

    // A text longer than the screen scrolls inside the panel, which keeps 24 from the edges;
    // the actions stay whole in sight under it, however low the window, and stay where they
    // are while the text scrolls.
    void longContentScrolls_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("actions");
        QTest::newRow("portrait") << QSize(390, 844) << 2;
        // The sizes go down to a window only 320 high, where text and actions compete hardest for
        // room; the last row stacks three actions there.
        QTest::newRow("landscape") << QSize(844, 390) << 2;
        QTest::newRow("small landscape") << QSize(568, 320) << 2;
        QTest::newRow("small landscape, stacked") << QSize(568, 320) << 3;
    }
    void longContentScrolls()
    {
        QFETCH(QSize, size);
        QFETCH(int, actions);
        ScreenFixture f(ScreenFixture::defaultNow(), size);
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        QString text;
        // Eighty lines are more than even the 844 high window can show, so the text has to scroll
        // in every row.
        for (int i = 0; i < 80; ++i)
            text += QStringLiteral("A line of the dialog's text that wraps.\n");
        auto *dialog = dialogWith(actions, text);
        CustomDialog::show(f.navigator(), dialog);
        ScreenFixture::settle();
        // The panel is as tall as it may get: 844 - 48 = 796 in portrait, 320 - 48 = 272 in the
        // lowest window.
        QCOMPARE(dialog->panel()->height(), size.height() - 2 * 24);
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const QRect panel = dialog->panel()->geometry();
        // Whole in sight means visible, inside the panel and clear of the scroll area. The last
        // condition rules out a button that is part of the scrolled text or lies over it.
        const auto wholeInPanel = [&](QWidget *a) {
            const QRect box(a->mapTo(dialog, QPoint()), a->size());
            const QRect view(dialog->scrollArea()->mapTo(dialog, QPoint()), dialog->scrollArea()->size());
            return a->isVisible() && panel.contains(box) && !view.intersects(box);
        };
        // Positions before scrolling, in the order of the actions, to compare with those after it.
        QList<QPoint> places;
        for (QWidget *a : dialog->actions()) {
            QVERIFY2(wholeInPanel(a), qPrintable(qobject_cast<QPushButton *>(a)->text()));
            places << a->mapTo(dialog, QPoint());
        }
        bar->setValue(bar->maximum());
        ScreenFixture::settle();
        for (int i = 0; i < dialog->actions().size(); ++i)
            QCOMPARE(dialog->actions()[i]->mapTo(dialog, QPoint()), places[i]);
        auto *last = qobject_cast<QPushButton *>(dialog->actions().last());
        // The helper's buttons do nothing by themselves, so this gives the last one an effect that
        // can be seen. The dialog is the context object, which ends the connection when the dialog
        // goes.
        connect(last, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
        // A real tap at the button's centre shows that it can be reached and is not covered by
        // something else, which geometry alone does not prove.
        tap(last, last->rect().center());
        QTRY_COMPARE(f.navigator()->depth(), 1);
    }

    // A dialog shown draws nothing more while nothing changes (each placing invalidated its
    // layouts, which asked for another placing: the dialog and all under it were painted again
    // and again, half a core's worth), and its panel still follows its content as it grows.
    void dialogRestsAndFollowsItsContent()
    {
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *dialog = dialogWith(2);
        CustomDialog::show(f.navigator(), dialog);
        ScreenFixture::settle();
        // Counting starts after the dialog has settled, so the paints of its opening are left out.
        // The counter is declared after the fixture and goes first; Qt then drops it as an event
        // filter.
        testing::PaintCount paints;
        dialog->installEventFilter(&paints);
        // Returns to the event loop for 200 ms, long enough for a layout that keeps asking for
        // itself to show up as paints.
        QTest::qWait(200);
        QCOMPARE(paints.count, 0);
        const int before = dialog->panel()->height();
        dialog->contentLabel()->setText(QStringLiteral("A longer text that wraps over a few lines of the panel, "
                                                       "and over a few more, so the panel has to grow for it."));
        ScreenFixture::settle();
        QVERIFY2(dialog->panel()->height() > before,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(dialog->panel()->height())));
        // The label is mapped into the viewport to show that the panel grew enough to hold it
        // whole, rather than growing a little and leaving the rest to scroll.
        const QRect content(dialog->contentLabel()->mapTo(dialog->scrollArea()->viewport(), QPoint()),
                            dialog->contentLabel()->size());
        QVERIFY(dialog->scrollArea()->viewport()->rect().contains(content));
    }

    void tapBesideClosesOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("dismissible") << true;
        QTest::newRow("modal") << false;
    }
    void tapBesideClosesOnlyWhenAllowed()
    {
        QFETCH(bool, dismissible);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *dialog = dialogWith(1);
        // The returned future finishes when the dialog is closed, so it tells a closed dialog from
        // one that stays.
        auto closed = CustomDialog::show(f.navigator(), dialog, dismissible);
        ScreenFixture::settle();
        tap(dialog, dialog->panel()->geometry().center()); // on the panel: stays
        QVERIFY(!closed.isFinished());
        // The panel keeps 24 from the edges, so (10, 10) is beside it.
        tap(dialog, QPoint(10, 10));
        QCOMPARE(closed.isFinished(), dismissible);
        // Depth 2 is the page with the dialog still over it.
        QCOMPARE(f.navigator()->depth(), dismissible ? 1 : 2);
    }

    // Each overlay picks its quote when it opens and keeps it, also across a language change.
    void loadingQuoteKeptWhileOpen()
    {
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        int next = 1;
        // The picker is static and shared by the overlays built after it. It refers to the local
        // variable next, so it has to be replaced before this slot ends.
        CustomLoadingOverlay::setQuotePicker([&next] { return next; });
        auto *first = new CustomLoadingOverlay(f.container(), QStringLiteral("Generating"));
        f.navigator()->push(first);
        QCOMPARE(first->quoteKey(), QStringLiteral("quote_1"));
        QCOMPARE(first->quoteLabel()->text(), QStringLiteral("\"Small steps lead to big changes.\""));
        // The picker would now give 3, so an overlay that picked again on the language change
        // would show quote_3.
        next = 3;
        f.setLanguage(QStringLiteral("zh"));
        // Forces the refresh at once, so the next checks do not pass merely because the overlay
        // has not reacted yet.
        first->refreshNow();
        QCOMPARE(first->quoteKey(), QStringLiteral("quote_1"));
        QCOMPARE(first->quoteLabel()->text(),
                 QStringLiteral("\"Small steps lead to big changes.\"")); // read when built
        // Built after both changes, this one takes the new pick and reads its text in Chinese,
        // while the first stays as it was.
        auto *second = new CustomLoadingOverlay(f.container(), QStringLiteral("生成中"));
        f.navigator()->push(second);
        QCOMPARE(second->quoteKey(), QStringLiteral("quote_3"));
        QCOMPARE(second->quoteLabel()->text(), QStringLiteral("\"你比想象中更接近目标。\""));
        // An empty picker brings back the built-in choice and lets go of the reference to next.
        CustomLoadingOverlay::setQuotePicker({});
        QSet<QString> seen;
        // Sixty draws make a missed quote very unlikely: with even chances for the three, one
        // would be absent less than once in a billion runs. The set must match exactly, so a key
        // outside the three fails as well.
        for (int i = 0; i < 60; ++i)
            seen.insert(CustomLoadingOverlay(f.container(), QStringLiteral("x")).quoteKey());
        QCOMPARE(seen, (QSet<QString>{"quote_1", "quote_2", "quote_3"}));
    }

    void emptyViewButtonNeedsActionAndCaption_data()
    {
        QTest::addColumn<bool>("action");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("button");
        QTest::newRow("both") << true << "Create Task" << true;
        QTest::newRow("action only") << true << "" << false;
        QTest::newRow("caption only") << false << "Create Task" << false;
        QTest::newRow("neither") << false << "" << false;
    }
    void emptyViewButtonNeedsActionAndCaption()
    {
        QFETCH(bool, action);
        QFETCH(QString, caption);
        QFETCH(bool, button);
        int runs = 0;
        // The widget is never shown, so the checks below ask whether the button exists, not
        // whether it is visible. Without an action it is given an empty std::function, which tests
        // as false.
        EmptyStateWidget w(AppIcon::AddTask, QStringLiteral("Title"), QStringLiteral("Sub"),
                           action ? std::function<void()>([&runs] { ++runs; }) : std::function<void()>(), caption);
        QCOMPARE(w.actionButton() != nullptr, button);
        // Counts the buttons in the tree as well, as the accessor could give null while a button
        // without a caption is still there.
        QCOMPARE(w.findChildren<QPushButton *>().size(), button ? 1 : 0);
        if (button) {
            w.actionButton()->click();
            QCOMPARE(runs, 1);
        }
    }

    // Given less height than it needs (a phone turned to landscape) the empty view scrolls
    // instead of laying its pieces over each other, and scrolled to its end its button rests
    // above the home indicator; given enough, it stays centred and still.
    void emptyViewInItsRoom_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("room");
        QTest::addColumn<bool>("scrolls");
        // The room is x, y, width, height inside the window. Here 210 + 180 = 390 reaches the
        // window's bottom, while in the next row 60 + 150 = 210 stops well above 320.
        QTest::newRow("landscape, short, at the bottom") << QSize(844, 390) << QRect(136, 210, 600, 180) << true;
        QTest::newRow("landscape, short, above a bar") << QSize(568, 320) << QRect(0, 60, 568, 150) << true;
        QTest::newRow("portrait, above the tab bar") << QSize(390, 844) << QRect(0, 200, 390, 546) << false;
        QTest::newRow("portrait, at the bottom") << QSize(390, 844) << QRect(0, 244, 390, 600) << false;
    }
    void emptyViewInItsRoom()
    {
        QFETCH(QSize, window);
        QFETCH(QRect, room);
        QFETCH(bool, scrolls);
        QWidget top;
        top.resize(window);
        // The parent is passed in, so the view is deleted with the top window. Its place in the
        // window matters, because the space kept free at the bottom depends on how far down it
        // reaches.
        auto *w = new EmptyStateWidget(
            AppIcon::AddTask, QStringLiteral("Tap to start a mission"),
            QStringLiteral("No tasks for today. Tap the button below to start planning."), [] {},
            QStringLiteral("Create Task"), &top);
        w->setGeometry(room);
        top.show();
        ScreenFixture::settle();
        auto *scroll = w->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        // Scrolls to the end, where the button must be clear of the edge. When nothing scrolls the
        // maximum is 0 and this changes nothing.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ScreenFixture::settle();
        // Maps to the top window, so that the parts can be compared with each other and with the
        // room whatever the scroll position.
        const auto at = [&](const QWidget *c) { return QRect(c->mapTo(&top, QPoint()), c->size()); };
        // Top to bottom without overlapping: the disc, the title, the subtitle, the button.
        const QRect title = at(w->titleLabel()), subtitle = at(w->subtitleLabel()), button = at(w->actionButton());
        // There is no accessor for the disc, so it is found as the title's sibling that is none of
        // the three known parts. Another plain sibling in that layout would upset this search.
        QWidget *disc = nullptr;
        for (auto *c : w->titleLabel()->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (c != w->titleLabel() && c != w->subtitleLabel() && c != w->actionButton())
                disc = c;
        QVERIFY(disc);
        // QRect::bottom() is the last row inside, so a strict less-than means that two parts share
        // no pixel row.
        QVERIFY(at(disc).bottom() < title.top());
        QVERIFY(title.bottom() < subtitle.top());
        QVERIFY(subtitle.bottom() < button.top());
        // The bottom inset is 21 when the window is wider than high and 34 otherwise: 390 - 21 =
        // 369, and 844 - 34 = 810.
        const int clearBelow = window.height() - (window.width() > window.height() ? 21 : 34);
        // The nearer of the two limits counts. For the room from 210 to 390 it is the inset at
        // 369; for the one that ends at 746 above the tab bar it is the room itself, as 810 lies
        // lower.
        QVERIFY2(button.bottom() < std::min(room.bottom() + 1, clearBelow),
                 qPrintable(QStringLiteral("button ends at %1").arg(button.bottom())));
        // The middle between the disc's top and the button's bottom is compared with the middle of
        // the room; 2 pixels are allowed for rounding.
        if (!scrolls) // centred in its room, as if there were no insets
            QVERIFY(std::abs((at(disc).top() + button.bottom()) / 2 - room.center().y()) <= 2);
    }

    void widthLimit_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("childX");
        QTest::addColumn<int>("childWidth");
        QTest::newRow("phone") << 390 << 0 << 390;
        QTest::newRow("exactly 600") << 600 << 0 << 600;
        // The one spare pixel does not move the child: 1 / 2 is 0 in whole numbers. At 1000 wide
        // the spare 400 puts it at x 200.
        QTest::newRow("601") << 601 << 0 << 600;
        QTest::newRow("1000 wide") << 1000 << 200 << 600;
    }
    void widthLimit()
    {
        QFETCH(int, available);
        QFETCH(int, childX);
        QFETCH(int, childWidth);
        auto *child = new QLabel(QStringLiteral("content"));
        ResponsiveCenter c(child);
        c.resize(available, 300);
        c.show();
        // The height passes through whole; only the width is limited.
        QCOMPARE(child->geometry(), QRect(childX, 0, childWidth, 300));
    }

    void videoTimes_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        // Parts of a second are cut off, so 9.9 s reads 00:09 and not 00:10.
        QTest::newRow("9.9 s") << qint64(9900) << "00:09";
        // Only minutes and seconds are shown and the minutes start again after 59: 62 minutes
        // become 02, and a full hour reads 00:00.
        QTest::newRow("62:05") << qint64((62 * 60 + 5) * 1000) << "02:05";
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("one hour") << qint64(3600 * 1000) << "00:00";
    }
    void videoTimes()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(VideoPlayerDialog::formatDuration(ms), text);
    }

    // A file that cannot be opened shows an error and can be closed; it is logged. So does any
    // file when the media module is missing.
    void unopenableVideoIsClosable_data()
    {
        QTest::addColumn<bool>("withoutModule");
        QTest::addColumn<QString>("logged");
        // Both rows use the same missing path; the reason in the log tells the two failures apart.
        QTest::newRow("no such file") << false << "file not found";
        QTest::newRow("no media module") << true << "cannot load";
    }
    void unopenableVideoIsClosable()
    {
        QFETCH(bool, withoutModule);
        QFETCH(QString, logged);
        // Filled only for the row that takes the module away. It is declared before the fixture,
        // so it is in force before the dialog is built and ends after the fixture is gone.
        std::optional<NoMediaModule> none;
        if (withoutModule)
            none.emplace();
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        // Capturing has to start before the dialog is built, or its init line would be missed.
        platform::DebugLogCapture log;
        auto *video = new VideoPlayerDialog(f.container(), QStringLiteral("/nonexistent/clip.mp4"), true);
        auto closed = f.navigator()->showDialog(video, {.fullScreen = true});
        ScreenFixture::settle();
        QVERIFY(video->hasFailed());
        QVERIFY(!video->isInitialized());
        QVERIFY(video->errorLabel()->isVisible());
        QVERIFY(!video->errorLabel()->text().isEmpty());
        QVERIFY(log.lines().contains(QStringLiteral("🎬 VideoPlayerDialog init - isMirrored: true")));
        // The error line is matched by its prefix and by the reason for this row, since the rest
        // of its wording is left open. On failure the whole log is printed.
        QVERIFY2(std::any_of(log.lines().begin(), log.lines().end(),
                             [&](const QString &l) {
                                 return l.startsWith(QStringLiteral("Video initialization error: "))
                                     && l.contains(logged);
                             }),
                 qPrintable(log.lines().join(u'\n')));
        QVERIFY(video->closeButton()->isVisible());
        // Closing is tested after the failure on purpose: a full-screen dialog has no area beside
        // it to tap, so this button must work without a video.
        video->closeButton()->click();
        QVERIFY(closed.isFinished());
    }

    // A real clip (made on the spot with GStreamer) opens, plays, loops; a tap hides the
    // controls and another shows them, while it keeps playing. The media backend decodes in
    // its own time, so this waits for it.
    void clipPlaysAndControlsToggle()
    {
        // The system's media backend can stall a decode for minutes on a loaded machine:
        // opt in with VORLO_MEDIA_TESTS=1.
        if (qEnvironmentVariable("VORLO_MEDIA_TESTS") != QLatin1String("1"))
            QSKIP("real media playback runs only with VORLO_MEDIA_TESTS=1");
        // Declared before the fixture, so the clip's folder is removed only after the fixture is
        // gone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.webm"));
        QProcess gst;
        // 20 frames at 10 a second make a clip of two seconds, small enough to encode quickly.
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {"-q", "videotestsrc", "num-buffers=20", "!", "video/x-raw,width=160,height=120,framerate=10/1", "!",
                   "vp8enc", "!", "webmmux", "!", "filesink", "location=" + path});
        // A tool that is absent, hangs for 30 s, crashes, reports an error or writes an empty file
        // leads to a skip, as none of these says anything about the player.
        if (!gst.waitForFinished(30000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0
            || !QFileInfo(path).size())
            QSKIP("GStreamer could not make a clip here");
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *video = new VideoPlayerDialog(f.container(), path, false);
        f.navigator()->showDialog(video, {.fullScreen = true});
        // Waits for either outcome, so a backend that refuses the clip ends the wait early and is
        // skipped below instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(video->isInitialized() || video->hasFailed(), 10000);
        if (video->hasFailed())
            QSKIP("no media backend can open the clip here");
        // Endless looping also keeps the state check at the end steady: a clip this short could
        // otherwise run out during the taps.
        QCOMPARE(video->player()->loops(), platform::MediaPlayback::kInfinite);
        QVERIFY(video->playButton()->isVisible());
        QVERIFY(video->controlsShown());
        tap(video, QPoint(40, 300));
        QVERIFY(!video->controlsShown());
        tap(video, QPoint(40, 300));
        QVERIFY(video->controlsShown());
        // Checked last, to show that neither tap paused the clip.
        QCOMPARE(video->player()->state(), platform::MediaPlayback::State::Playing);
    }

    // The real player's seek bar over the gallery's clip (three seconds), paused: Tab reaches it
    // from the play button, and its keys move the position as its accessible increase and
    // decrease do: a second a step, ten a page, Home and End to the ends, within the clip.
    void seekBarKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from"); // whole seconds; -1: the clip's end
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("action"); // the accessible action that does the same
        // Qt's own names for the two actions, so the rows match what the accessibility interface
        // offers.
        const QString up = QAccessibleActionInterface::increaseAction();
        const QString down = QAccessibleActionInterface::decreaseAction();
        QTest::newRow("right") << int(Qt::Key_Right) << 1 << 2 << up;
        QTest::newRow("up") << int(Qt::Key_Up) << 1 << 2 << up;
        QTest::newRow("left") << int(Qt::Key_Left) << 2 << 1 << down;
        QTest::newRow("down") << int(Qt::Key_Down) << 2 << 1 << down;
        // Already at the end, a further step must neither pass it nor wrap round to the start.
        QTest::newRow("right at the end stays") << int(Qt::Key_Right) << -1 << -1 << up;
        QTest::newRow("left at the start stays") << int(Qt::Key_Left) << 0 << 0 << down;
        // A page is longer than the clip: 1 + 10 = 11 is held at the end, and in the next row 2 -
        // 10 is held at 0. These rows name no accessible action, so only the key is tried.
        QTest::newRow("page up, at most to the end") << int(Qt::Key_PageUp) << 1 << -1 << QString();
        QTest::newRow("page down, at most to the start") << int(Qt::Key_PageDown) << 2 << 0 << QString();
        QTest::newRow("home") << int(Qt::Key_Home) << 2 << 0 << QString();
        QTest::newRow("end") << int(Qt::Key_End) << 0 << -1 << QString();
    }
    void seekBarKeys()
    {
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, action);
        // When the variable is not set the path starts at /tests, where no clip is expected, and
        // the test is skipped.
        const QString clip = qEnvironmentVariable("VORLO_SOURCE_DIR")
            + QStringLiteral("/tests/data/media/gallery_clip.webm");
        if (!QFileInfo::exists(clip))
            QSKIP("VORLO_SOURCE_DIR is not set (ctest sets it to the repository root)");
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto *video = new VideoPlayerDialog(f.container(), clip, false);
        f.navigator()->showDialog(video, {.fullScreen = true});
        // The media backend decodes in its own time, more slowly on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(video->isInitialized() || video->hasFailed(), 20000);
        if (video->hasFailed())
            QSKIP("no media backend can open the clip here");
        platform::MediaPlayback *player = video->player();
        // The duration may become known later than the opening, and the end used below is worked
        // out from it.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 10000);
        video->playButton()->click(); // paused: the position stays where the keys put it
        QTRY_VERIFY(player->state() != platform::MediaPlayback::State::Playing);
        // Positions are compared in whole seconds: a duration of 3040 ms gives 3 as the end, and a
        // position of 2999 ms still counts as 2.
        const int end = int(player->duration() / 1000);
        // Turns the -1 of the data rows into the clip's last whole second, which is known only
        // now.
        const auto second = [end](int s) { return s < 0 ? end : s; };
        const auto at = [player] { return int(player->position() / 1000); };
        // Setting the position may take effect later, so this waits until the player reports it; a
        // key pressed earlier could step from the old place.
        const auto seekTo = [&](int s) {
            player->setPosition(qint64(second(s)) * 1000);
            QTRY_COMPARE(at(), second(s));
        };
        // Keyboard focus needs an active window; without the wait focusWidget() could be null when
        // the first Tab is sent.
        f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QWidget *bar = video->seekBar();
        video->playButton()->setFocus(Qt::TabFocusReason);
        // Tab is pressed at most five times, so a bar that cannot be reached fails the comparison
        // below instead of looping for ever.
        for (int i = 0; i < 5 && QApplication::focusWidget() != bar; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bar);
        seekTo(from);
        QTest::keyClick(bar, Qt::Key(key));
        QTRY_COMPARE(at(), second(to));
        // The key has moved the position, so the start is set again before the accessible action
        // makes the same step.
        if (!action.isEmpty()) {
            seekTo(from);
            QVERIFY(platform::doAccessibleAction(bar, action));
            QTRY_COMPARE(at(), second(to));
        }
    }

    // A mirrored video is painted flipped left to right.
    void mirroredFramesAreFlipped_data()
    {
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("as recorded") << false;
        QTest::newRow("mirrored") << true;
    }
    void mirroredFramesAreFlipped()
    {
        QFETCH(bool, mirrored);
        ScreenFixture f;
        // The path does not matter: the frame is handed over directly, so flipping is tested
        // without any media backend.
        auto *video = new VideoPlayerDialog(f.container(), QStringLiteral("/nonexistent/clip.mp4"), mirrored);
        // Sized by hand because the dialog is never shown and no layout would do it.
        video->resize(390, 844);
        QImage frame(200, 100, QImage::Format_RGB32);
        frame.fill(Qt::red);
        // The left half stays red and the right half turns blue, so a flip swaps the colours. The
        // painter is a temporary and ends with this statement, before the frame is used.
        QPainter(&frame).fillRect(100, 0, 100, 100, Qt::blue);
        video->showFrame(frame);
        const QRect r = video->videoRect();
        QCOMPARE(r.width(), 390);
        QImage shown(video->size(), QImage::Format_RGB32);
        // Passing only this flag leaves out DrawChildren, so controls and labels do not cover the
        // pixels read below.
        video->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // Read 20 pixels inside the edges at mid height, well away from the seam between the
        // colours, where scaling may blend them.
        const QColor left = shown.pixelColor(r.left() + 20, r.center().y());
        const QColor right = shown.pixelColor(r.right() - 20, r.center().y());
        QCOMPARE(left, mirrored ? QColor(Qt::blue) : QColor(Qt::red));
        QCOMPARE(right, mirrored ? QColor(Qt::red) : QColor(Qt::blue));
        // The dialog was never given to the navigator, so it is deleted here, while the fixture
        // whose container it was built with still exists.
        delete video;
    }
};

// Supplies main() with the application object the widgets need; the moc file has to follow the
// class, as it holds the code for its Q_OBJECT.
QTEST_MAIN(ScreenKitTest)
#include "test_screen_kit.moc"
