// Top toasts in the root navigator's overlay: one at a time, above dialogs and sheets, their
// durations and animation, closing on a tap, the icon chosen by colour, and nothing at all
// before the navigator exists. Timers and animations are driven directly.

#include "app/ui/kit/snack_bar_helper.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::Navigator;

namespace {

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A phone-sized window with the app shell, whose navigator is the root one.
struct Shell {
    QWidget window;
    platform::AppShell *shell;
    Shell()
    {
        window.resize(390, 844);
        shell = new platform::AppShell(&window);
        shell->registerKeys();
        auto *page = new QLabel(QStringLiteral("page"));
        shell->navigator()->setRoot(page);
        window.show();
    }
    ~Shell()
    {
        platform::navigatorKey.setNavigator(nullptr);
        flushDeletes();
    }
    Navigator *nav() const { return shell->navigator(); }
    int toastsInOverlay() const
    {
        int n = 0;
        for (QWidget *w : nav()->overlay()->entries())
            n += qobject_cast<detail::TopToast *>(w) != nullptr;
        return n;
    }
    // True when a click at the middle of the toast's box would reach the toast.
    bool toastOnTop(detail::TopToast *toast) const
    {
        const QPoint p = toast->mapTo(nav(), toast->boxRect().center());
        QWidget *at = nav()->childAt(p);
        return at && (at == toast || toast->isAncestorOf(at));
    }
};

QWidget *dialogBody()
{
    auto *w = new QLabel(QStringLiteral("A dialog over the page"));
    w->setFixedSize(320, 400); // tall enough to reach under the toast's place
    return w;
}

void click(QWidget *w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at); }

} // namespace

class TestToast : public QObject {
    Q_OBJECT

private slots:
    void init() { Navigator::setAnimationsEnabled(true); }
    void cleanup() { Navigator::setAnimationsEnabled(true); }

    void droppedWithoutNavigator()
    {
        platform::navigatorKey.setNavigator(nullptr);
        SnackBarHelper::showError(QStringLiteral("nobody sees this"));
        SnackBarHelper::showGlobal(QStringLiteral("nor this"), Qt::blue, 1s);
        QVERIFY(!SnackBarHelper::currentToast());
        // A navigator that is gone counts as none.
        {
            Shell s;
        }
        SnackBarHelper::showInfo(QStringLiteral("still nobody"));
        QVERIFY(!SnackBarHelper::currentToast());
    }

    void newToastReplacesTheOld()
    {
        Shell s;
        SnackBarHelper::showError(QStringLiteral("first"));
        QPointer<detail::TopToast> first = SnackBarHelper::currentToast();
        QVERIFY(first);
        SnackBarHelper::showError(QStringLiteral("second"));
        QPointer<detail::TopToast> second = SnackBarHelper::currentToast();
        QVERIFY(second && second != first);
        QCOMPARE(second->message(), QStringLiteral("second"));
        QCOMPARE(s.toastsInOverlay(), 1);
        flushDeletes();
        QVERIFY(!first);

        // A toast replaced in the middle of its exit: that exit does nothing to the new one.
        second->finishAnimation();
        second->dismiss();
        QVERIFY(second->isExiting());
        SnackBarHelper::showSuccess(QStringLiteral("third"));
        QPointer<detail::TopToast> third = SnackBarHelper::currentToast();
        QCOMPARE(s.toastsInOverlay(), 1);
        QCoreApplication::processEvents();
        flushDeletes();
        QVERIFY(!second);
        QVERIFY(third);
        QCOMPARE(SnackBarHelper::currentToast(), third.data());
        QVERIFY(!third->isExiting());
    }

    void standsAboveDialogsAndSheets()
    {
        Shell s;
        s.nav()->showDialog(dialogBody());
        SnackBarHelper::showWarning(QStringLiteral("over the dialog"));
        detail::TopToast *toast = SnackBarHelper::currentToast();
        toast->finishAnimation();
        QVERIFY(s.toastOnTop(toast));
        // Routes opened while it shows stay below it.
        s.nav()->showModalBottomSheet(dialogBody(), {.isScrollControlled = true});
        QVERIFY(s.toastOnTop(toast));
        s.nav()->push(dialogBody());
        QVERIFY(s.toastOnTop(toast));
        s.nav()->showDialog(dialogBody(), {.fullScreen = true});
        QVERIFY(s.toastOnTop(toast));
        // The island imitation stays above the toast.
        auto *island = new QWidget;
        island->setGeometry(0, 0, 390, 120);
        s.shell->setIslandWidget(island);
        QVERIFY(!s.toastOnTop(toast));
    }

    void durations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("success") << "success" << 2000;
        QTest::newRow("error") << "error" << 4000;
        QTest::newRow("warning") << "warning" << 3000;
        QTest::newRow("info") << "info" << 3000;
        QTest::newRow("global, its own duration") << "global" << 5500;
    }

    void durations()
    {
        QFETCH(QString, operation);
        QFETCH(int, durationMs);

        Shell s;
        const QString text = QStringLiteral("a message");
        if (operation == QLatin1String("success"))
            SnackBarHelper::showSuccess(text);
        else if (operation == QLatin1String("error"))
            SnackBarHelper::showError(text);
        else if (operation == QLatin1String("warning"))
            SnackBarHelper::showWarning(text);
        else if (operation == QLatin1String("info"))
            SnackBarHelper::showInfo(text);
        else
            SnackBarHelper::showGlobal(text, Qt::darkCyan, std::chrono::milliseconds(durationMs));
        detail::TopToast *toast = SnackBarHelper::currentToast();
        QVERIFY(toast);
        QCOMPARE(toast->duration(), std::chrono::milliseconds(durationMs));
        // 300 ms in, then still until 300 ms before the end, then 300 ms out.
        QCOMPARE(toast->controller()->duration(), 300);
        QVERIFY(toast->holdTimer()->isActive());
        QCOMPARE(toast->holdTimer()->interval(), durationMs - 300);
        QCOMPARE(toast->holdTimer()->interval() + toast->controller()->duration(), durationMs);
    }

    void entersStaysAndLeaves()
    {
        Shell s;
        SnackBarHelper::showSuccess(QStringLiteral("saved"));
        QPointer<detail::TopToast> toast = SnackBarHelper::currentToast();
        const QRect target = toast->targetGeometry();
        // Placed at the top inside the safe area, full width; the box keeps 16/8 px margins.
        QCOMPARE(target.top(), detail::TopToast::safeArea(s.nav()->size()).top());
        QCOMPARE(target.width(), 390);
        QCOMPARE(toast->boxRect().left(), 16);
        QCOMPARE(toast->boxRect().top(), 8);

        // Entry: from one toast height above its place, transparent, sliding down.
        QCOMPARE(toast->controller()->state(), QAbstractAnimation::Running);
        QCOMPARE(toast->progress(), 0.0);
        QCOMPARE(toast->geometry(), target.translated(0, -target.height()));
        toast->controller()->setCurrentTime(150);
        QVERIFY(toast->progress() > 0.5 && toast->progress() < 1.0); // ease-out: past half at half time
        QVERIFY(toast->y() > target.y() - target.height() && toast->y() < target.y());
        toast->finishAnimation();
        QCOMPARE(toast->progress(), 1.0);
        QCOMPARE(toast->geometry(), target);

        // The time is up: the exit runs backwards, and at its end the toast is gone.
        toast->holdTimer()->start(0);
        QTRY_VERIFY(toast->isExiting());
        QCOMPARE(toast->controller()->direction(), QAbstractAnimation::Backward);
        toast->controller()->setCurrentTime(150);
        QVERIFY(toast->y() < target.y());
        QCOMPARE(SnackBarHelper::currentToast(), toast.data());
        toast->finishAnimation();
        QVERIFY(!SnackBarHelper::currentToast());
        QCOMPARE(s.toastsInOverlay(), 0);
        flushDeletes();
        QVERIFY(!toast);
    }

    void tapClosesEarly()
    {
        Shell s;
        SnackBarHelper::showError(QStringLiteral("tap me"));
        QPointer<detail::TopToast> toast = SnackBarHelper::currentToast();
        toast->finishAnimation();
        // A click beside the box is not a tap on the toast.
        click(toast, QPoint(4, toast->height() / 2));
        QVERIFY(!toast->isExiting());
        click(toast, toast->boxRect().center());
        QVERIFY(toast->isExiting());
        QVERIFY(!toast->holdTimer()->isActive());
        toast->finishAnimation();
        QVERIFY(!SnackBarHelper::currentToast());
        flushDeletes();
        QVERIFY(!toast);

        // Tapped while still coming in: it turns back from where it is.
        SnackBarHelper::showInfo(QStringLiteral("quick"));
        toast = SnackBarHelper::currentToast();
        toast->controller()->setCurrentTime(150);
        const double midway = toast->progress();
        click(toast, toast->boxRect().center());
        QCOMPARE(toast->controller()->direction(), QAbstractAnimation::Backward);
        toast->controller()->setCurrentTime(100);
        QVERIFY(toast->progress() < midway);
        toast->finishAnimation();
        QVERIFY(!SnackBarHelper::currentToast());
    }

    void iconFollowsTheColour_data()
    {
        QTest::addColumn<QColor>("colour"); // invalid: none given
        QTest::addColumn<int>("icon");
        QTest::addColumn<QColor>("background");
        using Icon = detail::TopToast::Icon;
        QTest::newRow("green gives the check mark") << QColor(0x4CAF50) << int(Icon::CheckCircle) << QColor(0x4CAF50);
        QTest::newRow("red gives the error sign") << QColor(0xF44336) << int(Icon::Error) << QColor(0xF44336);
        QTest::newRow("orange gives the warning sign") << QColor(0xFF9800) << int(Icon::Warning) << QColor(0xFF9800);
        QTest::newRow("another green is not the green") << QColor(Qt::green) << int(Icon::Info) << QColor(Qt::green);
        QTest::newRow("blue gives the info sign") << QColor(Qt::blue) << int(Icon::Info) << QColor(Qt::blue);
        QTest::newRow("no colour: black at 87 %") << QColor() << int(Icon::Info) << QColor(0, 0, 0, 221);
    }

    void iconFollowsTheColour()
    {
        QFETCH(QColor, colour);
        QFETCH(int, icon);
        QFETCH(QColor, background);

        Shell s;
        SnackBarHelper::showGlobal(QStringLiteral("x"), colour.isValid() ? std::optional<QColor>(colour) : std::nullopt,
                                   1s);
        detail::TopToast *toast = SnackBarHelper::currentToast();
        QCOMPARE(int(toast->icon()), icon);
        QCOMPARE(toast->backgroundColor().rgba(), background.rgba());
    }

    void operationsUseTheirColours()
    {
        Shell s;
        SnackBarHelper::showSuccess(QStringLiteral("s"));
        QCOMPARE(SnackBarHelper::currentToast()->icon(), detail::TopToast::Icon::CheckCircle);
        SnackBarHelper::showError(QStringLiteral("e"));
        QCOMPARE(SnackBarHelper::currentToast()->icon(), detail::TopToast::Icon::Error);
        SnackBarHelper::showWarning(QStringLiteral("w"));
        QCOMPARE(SnackBarHelper::currentToast()->icon(), detail::TopToast::Icon::Warning);
        SnackBarHelper::showInfo(QStringLiteral("i"));
        QCOMPARE(SnackBarHelper::currentToast()->icon(), detail::TopToast::Icon::Info);
        QCOMPARE(SnackBarHelper::currentToast()->backgroundColor().rgba(), QColor(0, 0, 0, 221).rgba());
    }

    void iconsAreDrawn()
    {
        using Icon = detail::TopToast::Icon;
        const QList<Icon> icons{Icon::CheckCircle, Icon::Error, Icon::Warning, Icon::Info};
        QList<QImage> images;
        for (Icon i : icons)
            images << detail::TopToast::renderIcon(i, 24);
        for (int a = 0; a < images.size(); ++a)
            for (int b = a + 1; b < images.size(); ++b)
                QVERIFY2(images[a] != images[b], "two icons look the same");
        // The check mark is cut out of a white disc: white on the disc, clear on the stroke
        // and outside the disc.
        const QImage &check = images.first();
        QCOMPARE(qAlpha(check.pixel(12, 4)), 255);
        QCOMPARE(qAlpha(check.pixel(11, 15)), 0);
        QCOMPARE(qAlpha(check.pixel(0, 0)), 0);
    }

    void withoutAnimationsEverythingIsImmediate()
    {
        Navigator::setAnimationsEnabled(false);
        Shell s;
        SnackBarHelper::showWarning(QStringLiteral("now"));
        detail::TopToast *toast = SnackBarHelper::currentToast();
        QCOMPARE(toast->progress(), 1.0);
        QCOMPARE(toast->geometry(), toast->targetGeometry());
        click(toast, toast->boxRect().center());
        QVERIFY(!SnackBarHelper::currentToast());
    }

    void followsTheAreaAndTheHiddenWindow()
    {
        Shell s;
        SnackBarHelper::showInfo(
            QStringLiteral("a long message that wraps onto a second line because it does not fit"));
        detail::TopToast *toast = SnackBarHelper::currentToast();
        toast->finishAnimation();
        const int portraitHeight = toast->height();
        // Turned to landscape: the sides of the safe area apply, the text needs fewer lines.
        s.window.resize(844, 390);
        QCOMPARE(toast->geometry(), toast->targetGeometry());
        QCOMPARE(toast->x(), detail::TopToast::safeArea(QSize(844, 390)).left());
        QVERIFY(toast->height() < portraitHeight);
        // The app is hidden: its time still runs out.
        s.window.hide();
        toast->holdTimer()->start(0);
        QTRY_VERIFY(toast->isExiting());
    }
};

QTEST_MAIN(TestToast)
#include "test_toast.moc"
