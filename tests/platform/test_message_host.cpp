/*
 * Checks how snack bars are shown, queued, placed, painted and removed, and how they stack with
 * pages, dialogs and overlay widgets. Tests normally use a fresh window whose MessageHost has a
 * Navigator as its body: showSnackBar() puts a bar up or queues it, and the test then reads
 * geometry, pixels, or the widget found at a point. Display times are not waited out; the host's
 * own timer is found by name and its timeout is invoked. Closed bars are deleted through the event
 * loop, so checks that one is gone let deferred deletes run first.
 */
#include "platform/kit/app_shell.h"
#include "platform/kit/message_host.h"
#include "platform/kit/navigator.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vorlo::platform;

namespace {

// A plain widget of fixed size to serve as page or dialog. It has no parent when returned; the
// callers hand it to a navigator and do not delete it.
QWidget *box(const QSize &hint)
{
    auto *w = new QLabel;
    w->setFixedSize(hint);
    return w;
}

// Tells whether w is what a click at p would meet, with p in the coordinates of area. childAt()
// returns the topmost and innermost child, often a label inside the bar, so a descendant of w
// counts as well. A covered widget gives false, which is how the tests read stacking order.
bool hits(QWidget *area, QPoint p, const QWidget *w)
{
    QWidget *at = area->childAt(p);
    return at && (at == w || w->isAncestorOf(at));
}

// Looks the timer up by object name among all descendants of the host, so renaming it there breaks
// these tests. The result is null if there is no such timer.
QTimer *hideTimer(MessageHost *host) { return host->findChild<QTimer *>(QStringLiteral("snackBarHideTimer")); }

// What the bar's own timer does when its time is up.
void expire(MessageHost *host) { QMetaObject::invokeMethod(hideTimer(host), "timeout"); }

} // namespace

class MessageHostTest : public QObject {
    Q_OBJECT

private:
    // Deleting the window deletes the host and the navigator under it. A test that deletes it
    // early sets this to null, since cleanup() deletes it again and deleting null does nothing.
    QWidget *window_ = nullptr;
    MessageHost *host_ = nullptr;
    Navigator *nav_ = nullptr;

private slots:
    // With animations off, a dialog is in place or gone as soon as the call returns, so stacking
    // can be checked on the next line.
    void initTestCase() { Navigator::setAnimationsEnabled(false); }

    void init()
    {
        window_ = new QWidget;
        // The expected positions in the tests below are worked out from this size.
        window_->resize(390, 844);
        host_ = new MessageHost(window_);
        nav_ = new Navigator;
        // The host takes over a navigator made without a parent, so deleting the window later
        // removes it too.
        host_->setBody(nav_);
        nav_->setRoot(box({10, 10}));
        window_->show();
        // The tests ask for visibility and positions, which can be relied on only once the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanup()
    {
        delete window_;
        // Carries out the deletions still pending for all objects, so no widget of this test lives
        // on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A screen reader reads a bar as it appears, as it reads a toast, without the focus going
    // there: the bar is a notification named by its text.
    void barIsReadAsANotification()
    {
        host_->showSnackBar(QStringLiteral("Password reset email sent"), 3000);
        QWidget *bar = host_->currentSnackBar();
        QVERIFY(bar);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Password reset email sent"));
    }

    // A persistent bar can be left in two ways, the close button and the action button, and only
    // the second runs the callback.
    void persistentBarWaitsForActionOrDismissal()
    {
        int actions = 0;
        SnackBarOptions o;
        o.actionLabel = QStringLiteral("Start Break");
        o.onAction = [&] { ++actions; };
        o.persistent = true;
        host_->showSnackBar(QStringLiteral("Break"), 3000, o);
        // The same text again is not merged with the bar on screen; it waits its turn, which lets
        // one test try both buttons.
        host_->showSnackBar(QStringLiteral("Break"), 3000, o);
        QVERIFY(host_->currentIsPersistent());
        // The duration is still reported as given, although the timer for it never starts.
        QCOMPARE(host_->currentDurationMs(), 3000);
        QVERIFY(!hideTimer(host_)->isActive()); // its time never runs out
        auto *close = host_->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarClose"));
        QVERIFY(close);
        QVERIFY(!close->accessibleName().isEmpty());
        close->click();
        QCOMPARE(actions, 0);
        QVERIFY(host_->hasSnackBar()); // the next one, after the dismissed one
        QCOMPARE(host_->queuedCount(), 0);
        // The action closes the bar as well as running its callback, and with the queue empty
        // nothing follows.
        host_->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarAction"))->click();
        QCOMPARE(actions, 1);
        QVERIFY(!host_->hasSnackBar());
    }

    void barsGoWithTheirOwner()
    {
        auto owner = std::make_unique<QObject>();
        SnackBarOptions o;
        o.owner = owner.get();
        host_->showSnackBar(QStringLiteral("first"), 4000, o);
        host_->showSnackBar(QStringLiteral("other"));
        // The owned bars stand on both sides of an unowned one: "first" is on screen, "other" and
        // "second" wait.
        host_->showSnackBar(QStringLiteral("second"), 4000, o);
        QCOMPARE(host_->queuedCount(), 2);
        // Destroying the owner removes its bar from the screen and its waiting bar from the queue.
        // "other" moves up, so the queue goes from two to none.
        owner.reset();
        QVERIFY(host_->hasSnackBar());
        QCOMPARE(host_->currentText(), QStringLiteral("other"));
        QCOMPARE(host_->queuedCount(), 0);
        // An owner outliving the host is harmless.
        auto late = std::make_unique<QObject>();
        o.owner = late.get();
        host_->showSnackBar(QStringLiteral("late"), 4000, o);
        // Here the host goes first, with an owned bar still showing. The owner's later destruction
        // must not reach into the deleted host.
        delete window_;
        window_ = nullptr;
        late.reset();
    }

    void showsFloatingBarAtBottom()
    {
        QCOMPARE(host_->geometry(), window_->rect());
        // The navigator fills the host, so a bar's position can be used as it stands as a point in
        // the navigator.
        QCOMPARE(nav_->geometry(), host_->rect());
        QVERIFY(!host_->hasSnackBar());
        host_->showSnackBar(QStringLiteral("Rescheduled to 10:15"));
        QVERIFY(host_->hasSnackBar());
        QCOMPARE(host_->currentText(), QStringLiteral("Rescheduled to 10:15"));
        QWidget *bar = host_->currentSnackBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->geometry().left(), 16);
        // QRect::right() is the last pixel inside, one less than left plus width. A margin of 16
        // in a width of 390 therefore ends at 373; bottom() follows the same rule.
        QCOMPARE(bar->geometry().right(), 390 - 16 - 1);
        QCOMPARE(bar->geometry().bottom(), 844 - 34 - 16 - 1); // above the home indicator
        auto *text = bar->findChild<QLabel *>(QStringLiteral("snackBarText"));
        QCOMPARE(text->text(), QStringLiteral("Rescheduled to 10:15"));
        QCOMPARE(text->font().pixelSize(), 14);

        // Above the page, under a dialog opened later; follows a resize.
        const QPoint p = bar->geometry().center();
        QVERIFY(hits(nav_, p, bar));
        auto *dialog = box({100, 100});
        nav_->showDialog(dialog);
        // The dialog is only 100 pixels square, so what covers the bar near the bottom edge is the
        // barrier behind the dialog.
        QVERIFY(hits(nav_, p, nav_->barrierOf(dialog)));
        nav_->pop();
        // The given inset takes the place of the 34 pixels kept for the home indicator: the bottom
        // edge is at 771, where adding both would give 737.
        host_->setBottomInset(56);
        QCOMPARE(bar->geometry().bottom(), 844 - 16 - 56 - 1);
        window_->resize(844, 390); // on its side: clear of the sensor housing on both sides
        // The side inset of 47 likewise replaces the margin of 16 instead of adding to it. The
        // same bar widget is measured again, so it is moved and not built anew.
        QCOMPARE(bar->geometry().left(), 47);
        QCOMPARE(bar->geometry().right(), 844 - 47 - 1);
        QCOMPARE(bar->geometry().bottom(), 390 - 16 - 56 - 1);
    }

    // Bars stand under a dialog opened over the page, unless asked to stand over it; either
    // kind leaves when hidden.
    void overDialogsOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("above");
        QTest::newRow("plain") << false;
        QTest::newRow("above the routes") << true;
    }
    void overDialogsOnlyWhenAsked()
    {
        QFETCH(bool, above);
        // Tall enough to reach far down the window, so the bar's centre may lie under the dialog
        // itself or under its barrier. The check below accepts either.
        auto *dialog = box({300, 800});
        nav_->showDialog(dialog);
        SnackBarOptions o;
        o.aboveRoutes = above;
        host_->showSnackBar(QStringLiteral("Error: name taken"), 4000, o);
        // A QPointer turns null when its widget is deleted, which the last check waits for.
        QPointer<QWidget> bar = host_->currentSnackBar();
        QVERIFY(bar && bar->isVisible());
        const QPoint p = bar->geometry().center();
        QCOMPARE(hits(nav_, p, bar), above);
        QCOMPARE(hits(nav_, p, nav_->barrierOf(dialog)) || hits(nav_, p, dialog), !above);
        expire(host_);
        QVERIFY(!host_->hasSnackBar());
        QTRY_VERIFY(!bar);
    }

    void durations_data()
    {
        QTest::addColumn<int>("duration"); // -1: the default
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << -1 << 4000;
        QTest::newRow("one second") << 1000 << 1000;
        QTest::newRow("long") << 10000 << 10000;
    }

    void durations()
    {
        QFETCH(int, duration);
        QFETCH(int, expected);
        QSignalSpy closed(host_, &MessageHost::snackBarClosed);
        // A negative row leaves the argument out, so the default of showSnackBar() itself is
        // tested and -1 is never passed.
        if (duration < 0)
            host_->showSnackBar(QStringLiteral("saved"));
        else
            host_->showSnackBar(QStringLiteral("saved"), duration);
        QTimer *timer = hideTimer(host_);
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), expected);
        QCOMPARE(host_->currentDurationMs(), expected);

        QPointer<QWidget> bar = host_->currentSnackBar();
        expire(host_);
        QVERIFY(!host_->hasSnackBar());
        // Running out of time announces the closing exactly once.
        QCOMPARE(closed.count(), 1);
        // The closed bar is no longer the host's current one, but its widget lives until deferred
        // deletes are carried out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(bar.isNull());
    }

    void queuesOneAtATime()
    {
        QSignalSpy shown(host_, &MessageHost::snackBarShown);
        host_->showSnackBar(QStringLiteral("first"), 1000);
        host_->showSnackBar(QStringLiteral("second"));
        host_->showSnackBar(QStringLiteral("third"), 2000);
        QCOMPARE(host_->currentText(), QStringLiteral("first"));
        QCOMPARE(host_->queuedCount(), 2);
        // Only the bar on screen has an entry in the message layer; the two waiting ones are not
        // there yet.
        QCOMPARE(nav_->messageLayer()->entries().size(), 1);

        expire(host_);
        QCOMPARE(host_->currentText(), QStringLiteral("second"));
        // Each bar's time counts from when it shows, with its own duration.
        QCOMPARE(hideTimer(host_)->interval(), 4000);
        QVERIFY(hideTimer(host_)->isActive());
        // Hiding a bar early brings up the next one just as running out of time does.
        host_->hideCurrentSnackBar();
        QCOMPARE(host_->currentText(), QStringLiteral("third"));
        QCOMPARE(hideTimer(host_)->interval(), 2000);
        expire(host_);
        QVERIFY(!host_->hasSnackBar());
        QVERIFY(!hideTimer(host_)->isActive());
        QCOMPARE(shown.count(), 3);
        // The third emission of the signal, and its first argument, the text of the bar.
        QCOMPARE(shown.at(2).at(0).toString(), QStringLiteral("third"));
        host_->hideCurrentSnackBar(); // nothing on screen: nothing happens
        QVERIFY(!host_->hasSnackBar());
    }

    void removeAndClear()
    {
        host_->showSnackBar(QStringLiteral("a"));
        host_->showSnackBar(QStringLiteral("b"));
        host_->showSnackBar(QStringLiteral("c"));
        // Removing takes one bar away and lets the next come up, whereas clearing below also drops
        // "c", which never gets to show.
        host_->removeCurrentSnackBar();
        QCOMPARE(host_->currentText(), QStringLiteral("b"));
        host_->clearSnackBars();
        QVERIFY(!host_->hasSnackBar());
        QCOMPARE(host_->queuedCount(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(nav_->messageLayer()->entries().isEmpty());
    }

    // An invalid QColor means that no colour was given. The bar's own colour wins over the host's
    // default, and that over the built-in black, whose alpha is 0.87 × 255, rounded to 222.
    void colours_data()
    {
        QTest::addColumn<QColor>("given");
        QTest::addColumn<QColor>("hostDefault");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("default: black at 87 %") << QColor() << QColor() << QColor(0, 0, 0, 222);
        QTest::newRow("dark theme default") << QColor() << QColor(0x33, 0x33, 0x33) << QColor(0x33, 0x33, 0x33);
        QTest::newRow("given green") << QColor(0x4C, 0xAF, 0x50) << QColor(0x33, 0x33, 0x33)
                                     << QColor(0x4C, 0xAF, 0x50);
    }

    void colours()
    {
        QFETCH(QColor, given);
        QFETCH(QColor, hostDefault);
        QFETCH(QColor, expected);
        if (hostDefault.isValid())
            host_->setDefaultBackground(hostDefault);
        host_->showSnackBar(QStringLiteral("saved"), 1000, {.background = given});
        QWidget *bar = host_->currentSnackBar();
        // A transparent image with an alpha channel keeps the bar's own opacity readable; on an
        // opaque one, 87 % black would blend with what lies beneath.
        QImage img(bar->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Passing no flags leaves out the window background, which would fill the corners, and the
        // child widgets, whose text could cover the sampled pixel.
        bar->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        // Close to the left edge but halfway down, away from the rounded corners.
        const QColor painted = img.pixelColor(4, bar->height() / 2);
        QCOMPARE(painted.rgba(), expected.rgba());
        // Corners are rounded.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
    }

    void actionRunsAndCloses()
    {
        int pressed = 0;
        host_->showSnackBar(QStringLiteral("deleted"), 4000,
                            {.actionLabel = QStringLiteral("Undo"), .onAction = [&] { ++pressed; }});
        // Waits behind the first bar, so its appearance shows that pressing the action closed that
        // one.
        host_->showSnackBar(QStringLiteral("next"));
        auto *action = host_->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Undo"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QCOMPARE(host_->currentText(), QStringLiteral("next"));
    }

    // With a plain widget as body there is no navigator to hold the bar, so it has to be found
    // among the host's own children.
    void withoutNavigatorBody()
    {
        auto *standalone = new MessageHost(window_);
        auto *body = new QWidget;
        standalone->setBody(body);
        standalone->raise();
        // A child added to a window already on screen stays hidden until it is shown.
        standalone->show();
        standalone->showSnackBar(QStringLiteral("hello"), 1000, {.floating = false});
        QWidget *bar = standalone->currentSnackBar();
        QCOMPARE(bar->geometry().left(), 0);
        QCOMPARE(bar->width(), 390);
        // A bar that does not float runs from edge to edge down to the last pixel row, 844 - 1,
        // with neither margin nor inset.
        QCOMPARE(bar->geometry().bottom(), 843);
        QVERIFY(hits(standalone, bar->geometry().center(), bar));
    }

    void appShellComposition()
    {
        auto *window = new QWidget;
        window->resize(390, 844);
        auto *shell = new AppShell(window);
        NavigatorKey navKey;
        MessengerKey messengerKey;
        shell->registerKeys(navKey, messengerKey);
        QCOMPARE(navKey.navigator(), shell->navigator());
        QCOMPARE(messengerKey.host(), shell->messageHost());
        shell->navigator()->setRoot(box({10, 10}));
        window->show();
        QCOMPARE(shell->navigator()->geometry(), window->rect());

        auto *island = new QLabel(QStringLiteral("island"));
        shell->setIslandWidget(island);
        island->setGeometry(85, 11, 220, 40);
        auto *toast = new QLabel(QStringLiteral("toast"));
        shell->overlay()->insert(toast);
        toast->setGeometry(16, 8, 358, 60);
        shell->navigator()->showDialog(box({100, 100}));
        // This point lies inside both island and toast. The island wins although the toast was
        // inserted later, and both stay above the dialog's barrier.
        QVERIFY(hits(shell->navigator(), QPoint(195, 30), island));
        QVERIFY(hits(shell->navigator(), QPoint(30, 30), toast));

        QPointer<QWidget> old = island;
        auto *island2 = new QLabel(QStringLiteral("island 2"));
        shell->setIslandWidget(island2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
        // The entries run from bottom to top, so the replacement takes the place above the toast
        // again.
        QCOMPARE(shell->overlay()->entries(), QList<QWidget *>({toast, island2}));

        messengerKey.showSnackBar(QStringLiteral("hi"));
        QVERIFY(shell->navigator()->messageLayer()->contains(shell->messageHost()->currentSnackBar()));
        delete window;
        // Deleting the window empties both keys, so code that still holds them can ask
        // hasContext() instead of following a dead pointer.
        QVERIFY(!navKey.hasContext());
        QVERIFY(!messengerKey.hasContext());
    }

    void keyKnowsWhetherHostExists()
    {
        MessengerKey key;
        QVERIFY(!key.hasContext());
        key.showSnackBar(QStringLiteral("dropped")); // no host: nothing happens
        key.setHost(host_);
        // This key is global and outlives the test. Deleting the window below clears it, so it
        // does not point at a dead host afterwards.
        rootScaffoldMessengerKey.setHost(host_);
        QVERIFY(key.hasContext());
        rootScaffoldMessengerKey.showSnackBar(QStringLiteral("via key"), 1000);
        QCOMPARE(host_->currentText(), QStringLiteral("via key"));
        delete window_;
        window_ = nullptr;
        QVERIFY(!key.hasContext());
        QVERIFY(!rootScaffoldMessengerKey.hasContext());
        QCOMPARE(key.host(), nullptr);
    }
};

QTEST_MAIN(MessageHostTest)
#include "test_message_host.moc"
