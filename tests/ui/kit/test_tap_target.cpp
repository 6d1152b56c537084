// The kit's tap target and every control made of it (an achievement cell, the settings badge
// row, a settings row with an action, a run step, a completion sheet action): a click, Space,
// Enter and Return and a screen reader's Press each act once; a press dragged off, another
// button, or any of these on a disabled control do nothing; the control is named, focusable,
// a push button (a run step: a check box with its state) and says when it is unavailable. A
// row without an action is plain.

#include "app/data/services/auth_service.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/kit/tap_target.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "app/ui/screens/task/task_completion_parts.h"
#include "app/ui/screens/task/task_detail_parts.h"
#include "platform/base/accessibility.h"
#include "support/fake_auth_service.h"
#include "support/profile_fixture.h"
#include "support/screen_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

enum class Kind { Plain, AchievementCell, BadgeRow, SettingsRow, StepRow, CompletionAction };

// One control on a signed-in profile, and how to tell how often it acted.
struct Target {
    std::shared_ptr<FakeAuthService> auth = std::make_shared<FakeAuthService>();
    ScreenFixture f{ScreenFixture::defaultNow(),
                    {390, 844},
                    {authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(auth))}};
    QWidget *control = nullptr;
    std::function<int()> acted;
    int taps = 0;

    explicit Target(Kind kind)
    {
        storeGameState(*f.storage(), GamificationState(0, 1, 0, profileAchievements(1)));
        auth->announce(profileUser());
        ScreenFixture::settle();
        switch (kind) {
        case Kind::Plain: {
            auto *t = new TapTarget;
            t->setAccessibleTexts(QStringLiteral("Plain"));
            QObject::connect(t, &TapTarget::clicked, [this] { ++taps; });
            f.setRoot(t);
            control = t;
            acted = [this] { return taps; };
            break;
        }
        case Kind::SettingsRow: {
            auto *t = new settings::SettingsTile(AppIcon::Mail, nullptr, [this] { ++taps; });
            t->setTexts(QStringLiteral("Feedback"));
            f.setRoot(t);
            control = t;
            acted = [this] { return taps; };
            break;
        }
        case Kind::StepRow: {
            auto *r = new detail::StepRow(QStringLiteral("Draft"));
            QObject::connect(r, &detail::StepRow::tapped, [this] { ++taps; });
            f.setRoot(r);
            control = r;
            acted = [this] { return taps; };
            break;
        }
        case Kind::CompletionAction: {
            auto *b = new detail::CompactActionButton(nullptr);
            b->set(AppIcon::Camera, QStringLiteral("Photo"));
            b->onTap = [this] { ++taps; };
            f.setRoot(b);
            control = b;
            acted = [this] { return taps; };
            break;
        }
        case Kind::AchievementCell: {
            auto *page = new AchievementsScreen(f.container());
            f.setRoot(page);
            ScreenFixture::settle();
            control = page->cells().value(0);
            acted = [this] { return qobject_cast<AchievementDetailsSheet *>(top()) ? 1 : 0; };
            break;
        }
        case Kind::BadgeRow: {
            auto *page = new SettingsScreen(f.container());
            f.setRoot(page);
            ScreenFixture::settle();
            control = page->badgeRow();
            acted = [this] { return qobject_cast<AchievementsScreen *>(top()) ? 1 : 0; };
            break;
        }
        }
        ScreenFixture::settle();
    }
    ~Target()
    {
        f.setRoot(new QWidget); // the screens go before their container
        ScreenFixture::settle();
    }
    QWidget *top() const { return f.navigator()->topWidget(); }
};

const std::pair<const char *, Kind> kKinds[] = {
    {"tap target", Kind::Plain},   {"achievement cell", Kind::AchievementCell},
    {"badge row", Kind::BadgeRow}, {"settings row", Kind::SettingsRow},
    {"step row", Kind::StepRow},   {"completion action", Kind::CompletionAction}};

void addKinds()
{
    QTest::addColumn<Kind>("kind");
    for (const auto &[name, kind] : kKinds)
        QTest::newRow(name) << kind;
}

enum class Way { Click, Space, Enter, Return, Press };

void act(QWidget *w, Way way)
{
    switch (way) {
    case Way::Click:
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        break;
    case Way::Space:
        QTest::keyClick(w, Qt::Key_Space);
        break;
    case Way::Enter:
        QTest::keyClick(w, Qt::Key_Enter);
        break;
    case Way::Return:
        QTest::keyClick(w, Qt::Key_Return);
        break;
    case Way::Press:
        platform::doAccessibleAction(w, QAccessibleActionInterface::pressAction());
        break;
    }
    ScreenFixture::settle();
}

const std::pair<const char *, Way> kWays[] = {
    {"click", Way::Click}, {"Space", Way::Space}, {"Enter", Way::Enter}, {"Return", Way::Return}, {"Press", Way::Press}};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Way)

class TapTargetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { NetworkImageCache::instance().setCacheDirectory(cacheDir_.path()); }
    void init() { NetworkImageCache::instance().clearMemory(); }

    void acts_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Way>("way");
        for (const auto &[kindName, kind] : kKinds)
            for (const auto &[wayName, way] : kWays)
                QTest::addRow("%s, %s", kindName, wayName) << kind << way;
    }
    void acts()
    {
        QFETCH(Kind, kind);
        QFETCH(Way, way);
        Target t(kind);
        QVERIFY(t.control);
        QCOMPARE(t.acted(), 0);
        act(t.control, way);
        QCOMPARE(t.acted(), 1);
    }

    // A run step is a check box (its step done or not); the others are push buttons.
    void isANamedFocusableButton_data() { addKinds(); }
    void isANamedFocusableButton()
    {
        QFETCH(Kind, kind);
        Target t(kind);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(t.control);
        QVERIFY(iface);
        QCOMPARE(iface->role(), kind == Kind::StepRow ? QAccessible::CheckBox : QAccessible::Button);
        QVERIFY(!iface->text(QAccessible::Name).trimmed().isEmpty());
        QVERIFY(!iface->state().disabled);
        QVERIFY(platform::accessibleActions(t.control).contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(t.control->focusPolicy() & Qt::TabFocus);
        QCOMPARE(t.control->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(platform::unnamedControls(t.control->window()).isEmpty());
    }

    // Disabled, nothing acts and assistive technology hears it is unavailable.
    void disabledDoesNothing_data() { addKinds(); }
    void disabledDoesNothing()
    {
        QFETCH(Kind, kind);
        Target t(kind);
        t.control->setEnabled(false);
        QVERIFY(QAccessible::queryAccessibleInterface(t.control)->state().disabled);
        for (const auto &[name, way] : kWays) {
            act(t.control, way);
            QVERIFY2(t.acted() == 0, name);
        }
        // A direct click() is refused too.
        if (auto *target = qobject_cast<TapTarget *>(t.control)) {
            target->click();
            ScreenFixture::settle();
            QCOMPARE(t.acted(), 0);
        }
        t.control->setEnabled(true);
        act(t.control, Way::Click);
        QCOMPARE(t.acted(), 1);
    }

    // Only a left press let go on the control is a tap; a held key acts once.
    void onlyAWholeTapActs_data() { addKinds(); }
    void onlyAWholeTapActs()
    {
        QFETCH(Kind, kind);
        Target t(kind);
        QWidget *w = t.control;
        const QPoint inside = w->rect().center();
        const QPoint outside(w->width() + 20, w->height() + 20);
        QTest::mousePress(w, Qt::LeftButton, {}, inside);
        QTest::mouseMove(w, outside);
        QTest::mouseRelease(w, Qt::LeftButton, {}, outside);
        ScreenFixture::settle();
        QCOMPARE(t.acted(), 0);
        QTest::mouseClick(w, Qt::RightButton, {}, inside);
        ScreenFixture::settle();
        QCOMPARE(t.acted(), 0);
        // A release with no press on the control before it.
        QTest::mouseRelease(w, Qt::LeftButton, {}, inside);
        ScreenFixture::settle();
        QCOMPARE(t.acted(), 0);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(w, &repeat);
        ScreenFixture::settle();
        QCOMPARE(t.acted(), 0);
        QTest::keyClick(w, Qt::Key_A);
        ScreenFixture::settle();
        QCOMPARE(t.acted(), 0);
    }

    // What a control stands for is its checked state: a step done, an attachment made.
    void checkedStateFollowsTheControl()
    {
        detail::StepRow step(QStringLiteral("Draft"));
        QVERIFY(platform::accessibleActions(&step).contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(QAccessible::queryAccessibleInterface(&step)->state().checkable);
        QVERIFY(!QAccessible::queryAccessibleInterface(&step)->state().checked);
        step.setState(true, false, QString(), 0);
        QVERIFY(QAccessible::queryAccessibleInterface(&step)->state().checked);
        QSignalSpy tapped(&step, &detail::StepRow::tapped);
        QVERIFY(platform::doAccessibleAction(&step, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(tapped.size(), 1);

        detail::CompactActionButton place(nullptr);
        place.set(AppIcon::Camera, QStringLiteral("Place"), false);
        QVERIFY(!QAccessible::queryAccessibleInterface(&place)->state().checked);
        place.set(AppIcon::Camera, QStringLiteral("Place"), true);
        QVERIFY(QAccessible::queryAccessibleInterface(&place)->state().checked);
    }

    // The looks follow the pointer: pressed while the press is on the control, hovered while
    // the pointer is over it; a control disabled under the finger forgets the press.
    void looksFollowThePointer()
    {
        TapTarget t;
        t.setAccessibleTexts(QStringLiteral("Plain"));
        t.resize(100, 50);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QSignalSpy pressed(&t, &TapTarget::pressed), released(&t, &TapTarget::released),
            clicked(&t, &TapTarget::clicked);
        QTest::mousePress(&t, Qt::LeftButton, {}, QPoint(50, 25));
        QVERIFY(t.isPressed());
        QCOMPARE(pressed.size(), 1);
        QTest::mouseMove(&t, QPoint(150, 25));
        QVERIFY(!t.isPressed());
        QTest::mouseMove(&t, QPoint(40, 25));
        QVERIFY(t.isPressed());
        QTest::mouseRelease(&t, Qt::LeftButton, {}, QPoint(40, 25));
        QVERIFY(!t.isPressed());
        QCOMPARE(released.size(), 1);
        QCOMPARE(clicked.size(), 1);

        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), t.mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(&t, &enter);
        QVERIFY(t.isHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&t, &leave);
        QVERIFY(!t.isHovered());

        QTest::mousePress(&t, Qt::LeftButton, {}, QPoint(50, 25));
        t.setEnabled(false);
        QVERIFY(!t.isPressed());
        t.setEnabled(true);
        QTest::mouseRelease(&t, Qt::LeftButton, {}, QPoint(50, 25));
        QCOMPARE(clicked.size(), 1);
    }

    // A settings row without an action is a plain row: no role of its own, no focus, no click.
    void rowWithoutActionIsPlain()
    {
        settings::SettingsTile row(AppIcon::Vibration);
        row.setTexts(QStringLiteral("Vibration"));
        QVERIFY(!row.isTappable());
        QCOMPARE(row.focusPolicy(), Qt::NoFocus);
        QVERIFY(!row.testAttribute(Qt::WA_SetCursor));
        QVERIFY(platform::accessibleActions(&row).isEmpty());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(iface);
        QVERIFY(iface->role() != QAccessible::PushButton);
        QSignalSpy clicked(&row, &TapTarget::clicked);
        row.resize(300, 56);
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(150, 28));
        QTest::keyClick(&row, Qt::Key_Space);
        row.click();
        QCOMPARE(clicked.size(), 0);
    }

private:
    QTemporaryDir cacheDir_;
};

QTEST_MAIN(TapTargetTest)
#include "test_tap_target.moc"
