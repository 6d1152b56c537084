#pragma once
// The task list's add button: a plus in a circle that turns (up to 45 degrees over 300 ms)
// into a close mark while its menu is open. A tap runs onTap; a long press opens or closes
// the menu: a dim over the whole window (a tap on it closes the menu) and four items under
// the button, right-aligned with it, unfolding one after another. Choosing an item closes the
// menu first, then runs its action.

#include "platform/kit/screen.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QVariantAnimation;

namespace vorlo::platform {
class LongPressDetector;
}

namespace vorlo::detail {

class AnimatedAddButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onCreateTask;
        std::function<void()> onQuickFocus;
        std::function<void()> onDecision;
        std::function<void()> onVenting;
    };
    static constexpr int kAnimationMs = 300;
    static constexpr int kSize = 36;

    AnimatedAddButton(platform::ProviderContainer &container, Actions actions, QWidget *parent = nullptr);
    ~AnimatedAddButton() override;

    bool isMenuOpen() const { return menuOpen_; }
    void toggleMenu();
    void openMenu();
    void closeMenu();
    // The menu layer while shown, else null; its items in order.
    QWidget *menuLayer() const { return layer_; }
    QList<QAbstractButton *> menuItems() const;
    double controllerValue() const { return value_; }
    platform::LongPressDetector *longPress() const { return longPress_; }

    QSize sizeHint() const override { return {kSize + 8, kSize + 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void animateTo(double target);
    void removeLayer();

    platform::ProviderContainer &container_;
    Actions actions_;
    bool menuOpen_ = false;
    double value_ = 0;
    QVariantAnimation *controller_;
    QPointer<QWidget> layer_;
    platform::LongPressDetector *longPress_;
};

} // namespace vorlo::detail
