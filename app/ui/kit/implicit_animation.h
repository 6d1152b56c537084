#pragma once
// ImplicitAnimation: a look that follows its control's state over a fixed time instead of
// jumping (a pill's colours, a button's size, a panel opening). The control sets the target
// where its state changes and paints from value(); every frame repaints the control and
// reports the value through changed().
//
//   fill_ = new ImplicitAnimation(this, 200);                        // 0 off .. 1 on
//   fill_->animateTo(on ? 1 : 0);                                   // in the state setter
//   p.setBrush(ImplicitAnimation::mix(offColour, onColour, fill_->value())); // in paintEvent
//
// A change jumps instead while navigator animations are off (Navigator::setAnimationsEnabled:
// tests, the gallery) or while the control is not on screen, so a hidden or collapsed control
// spends no frames and shows its end state when it appears. Tests drive a change as any
// QVariantAnimation: pause() it and setCurrentTime().

#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>

class QWidget;

namespace vorlo {

class ImplicitAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    ImplicitAnimation(QWidget *control, int ms, double initial = 0, const QEasingCurve &curve = QEasingCurve::Linear);

    // Moves from the value shown now to target; a new target while moving starts from where
    // the look stands.
    void animateTo(double target);
    void jumpTo(double target);
    double value() const { return value_; }
    double target() const { return target_; }

    // The colour t of the way from a to b (t clamped to 0..1); an invalid colour stands for
    // the other one made transparent, so "no border" fades in and out.
    static QColor mix(const QColor &a, const QColor &b, double t);

signals:
    void changed(double value);

protected:
    void updateCurrentValue(const QVariant &value) override;

private:
    void apply(double value);
    QWidget *control_;
    double value_;
    double target_;
};

} // namespace vorlo
