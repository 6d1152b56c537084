#pragma once
// Phone scroll indicators: a thin bar drawn over a scrolling view's content while it scrolls,
// fading out shortly after it stops, never taking width from the content. The view's own
// desktop scroll bars stay hidden (they still carry the position, so wheel, keys and drags
// scroll as before).
//
//   ScrollIndicator::attach(scrollArea);
//
// Look: 3 px wide with round ends, 3 px from the right edge (a horizontal one 3 px from the
// bottom), at least 36 px long, in the view's text colour at 35 % opacity; shown at once when
// the position changes, faded over 300 ms after 700 ms without scrolling.

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

namespace vorlo::platform {

class ScrollIndicator : public QWidget {
    Q_OBJECT
public:
    // Hides area's scroll bars and lays an indicator over its viewport; returns it (owned by
    // the area). Attaching twice returns the first.
    static ScrollIndicator *attach(QAbstractScrollArea *area);
    // From now on every scrolling view of the application gets one as it is first polished,
    // so no screen shows a desktop bar. Later calls do nothing.
    static void attachToEveryScrollView();

    static constexpr int kThickness = 3;
    static constexpr int kEdgeInset = 3;
    static constexpr int kMinLength = 36;
    static constexpr int kHoldMs = 700;
    static constexpr int kFadeMs = 300;

    // 0 when hidden, 1 while scrolling.
    double opacity() const { return opacity_; }
    // Where the vertical (horizontal) thumb is drawn, in the indicator's coordinates; empty
    // when the content fits.
    QRectF verticalThumb() const;
    QRectF horizontalThumb() const;
    // Tests: run the hold timer and the fade now.
    void finishFade();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScrollIndicator(QAbstractScrollArea *area);
    void flash();
    void follow();
    static QRectF thumb(const QScrollBar *bar, double length, bool vertical, double across);

    QPointer<QAbstractScrollArea> area_;
    // Watched on its own: while the area is destroyed its viewport still sends events, and the
    // area may no longer be reached as a scroll area by then.
    QPointer<QWidget> viewport_;
    QTimer hold_;
    QVariantAnimation fade_;
    double opacity_ = 0.0;
};

} // namespace vorlo::platform
