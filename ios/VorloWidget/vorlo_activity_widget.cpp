/*
 * Turns a running activity's content into pictures, with one size and one painter per
 * presentation; the drawing is handed to view objects built on the spot from the state. The island
 * painters lay down a black shape first and place the views over it, between save and restore so
 * the caller's painter settings come back. The only state kept between calls is a system version
 * set by hand, which decides what fills the expanded island's bottom region and so whether it
 * reports buttons.
 */
#include "ios/VorloWidget/vorlo_activity_widget.h"

#include "ios/VorloWidget/lock_screen_view.h"
#include "ios/VorloWidget/widget_style.h"

#include <QPainterPath>

#include <optional>

namespace vorlo::widget {

using namespace style;

namespace {

// Handed out by reference so the setter can write through it; empty means no version has been set
// by hand.
std::optional<int> &versionOverride()
{
    static std::optional<int> v;
    return v;
}

// The island's geometry in points (an iPhone with a Dynamic Island).
constexpr double kExpandedWidth = 371;
// Must hold the rows stacked in paintExpanded, measured from the top: cutout 11 to 48, center 54
// to 94, bottom 102 to 132, then 14 free. The bottom row takes whatever remains, so a smaller
// height squeezes the buttons first.
constexpr double kExpandedHeight = 146;
constexpr double kExpandedRadius = 44;
constexpr double kCutoutWidth = 126;
constexpr double kCutoutHeight = 37;
constexpr double kCompactWidth = 250;
constexpr double kCompactPad = 14;
constexpr double kMinimalSize = 37;

void fillIsland(QPainter &p, const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, Qt::black);
}

} // namespace

QDateTime VorloActivityWidget::timelineDate(const QDateTime &start, const QDateTime &now)
{
    if (now <= start)
        return start;
    // Integer division drops the part second: 2700 ms after start gives start plus 2 s, so the
    // date holds still between ticks.
    return start.addSecs(start.msecsTo(now) / 1000);
}

int VorloActivityWidget::systemMajorVersion()
{
    // A version set by hand wins over the environment, which is read again on each call; an unset
    // or non-numeric variable gives 17.
    if (versionOverride())
        return *versionOverride();
    bool ok = false;
    const int env = qEnvironmentVariableIntValue("VORLO_WIDGET_SYSTEM_VERSION", &ok);
    return ok ? env : 17;
}

void VorloActivityWidget::setSystemMajorVersion(int major) { versionOverride() = major; }

QSizeF VorloActivityWidget::size(Presentation p, const VorloActivityAttributes &attributes, const ContentState &state,
                                 const QDateTime &currentDate)
{
    // Only the lock screen's height depends on the content; the island sizes are fixed.
    switch (p) {
    case Presentation::LockScreen: {
        const LockScreenView v(attributes, state, currentDate);
        return QSizeF(LockScreenView::kWidth, v.heightFor(LockScreenView::kWidth));
    }
    case Presentation::Expanded:
        return QSizeF(kExpandedWidth, kExpandedHeight);
    case Presentation::Compact:
        return QSizeF(kCompactWidth, kCutoutHeight);
    case Presentation::Minimal:
        return QSizeF(kMinimalSize, kMinimalSize);
    }
    // Reached only by a value outside the enum; the default QSizeF is an invalid size.
    return {};
}

void VorloActivityWidget::paintLockScreen(QPainter &p, const QRectF &rect, const VorloActivityAttributes &attributes,
                                          const ContentState &state, const QDateTime &currentDate, const QDateTime &now,
                                          const Motion &stepRow)
{
    LockScreenView(attributes, state, currentDate).paint(p, rect, now, stepRow);
}

std::vector<IslandHit> VorloActivityWidget::paintExpanded(QPainter &p, const QRectF &rect, const ContentState &state,
                                                          const QDateTime &currentDate, const QDateTime &now,
                                                          const Motion &center, const Motion &leading)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    fillIsland(p, rect, kExpandedRadius);
    // The camera cutout stays where it is; drawn a shade off black so the layout reads.
    const QRectF cutout(rect.center().x() - kCutoutWidth / 2, rect.top() + 11, kCutoutWidth, kCutoutHeight);
    QPainterPath cut;
    cut.addRoundedRect(cutout, kCutoutHeight / 2, kCutoutHeight / 2);
    p.fillPath(cut, QColor(0x16, 0x16, 0x18));

    // Leading: the ring beside the cutout. Trailing: nothing.
    const QRectF leadingRect(rect.left() + 22, cutout.center().y() - DynamicLeadingView::kSize / 2,
                             DynamicLeadingView::kSize, DynamicLeadingView::kSize);
    DynamicLeadingView(state, currentDate).paint(p, leadingRect, leading.ring);

    // Center: below the cutout, between the leading and trailing regions.
    const QRectF centerRect(rect.left() + 70, cutout.bottom() + 6, rect.width() - 140, 40);
    DynamicCenterView(state, currentDate).paint(p, centerRect, now, center);

    // Bottom: the step actions from iOS 17, the bar and hint before.
    const QRectF bottom(rect.left() + 18, centerRect.bottom() + 8, rect.width() - 36,
                        rect.bottom() - centerRect.bottom() - 22);
    // Stays empty when the fallback is drawn, so callers get no buttons before version 17.
    std::vector<IslandHit> hits;
    if (systemMajorVersion() >= 17)
        hits = StepActionRow(state).paint(p, bottom);
    else
        DynamicBottomFallbackView(state).paint(p, bottom, now);
    p.restore();
    return hits;
}

void VorloActivityWidget::paintCompact(QPainter &p, const QRectF &rect, const ContentState &state, const QDateTime &now)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Half the height as radius makes the ends full half circles, 18.5 for a height of 37.
    fillIsland(p, rect, rect.height() / 2);
    const double side = DynamicCompactLeadingView::kSize;
    DynamicCompactLeadingView(state).paint(p,
                                           QRectF(rect.left() + kCompactPad, rect.center().y() - side / 2, side, side));
    const QRectF trailing(rect.right() - kCompactPad - DynamicCompactTrailingView::kWidth,
                          rect.center().y() - DynamicCompactTrailingView::kHeight / 2,
                          DynamicCompactTrailingView::kWidth, DynamicCompactTrailingView::kHeight);
    DynamicCompactTrailingView(state).paint(p, trailing, now);
    p.restore();
}

void VorloActivityWidget::paintMinimal(QPainter &p, const QRectF &rect, const ContentState &state, const Motion &ring)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // On the square that size() gives, half the height as radius makes a circle.
    fillIsland(p, rect, rect.height() / 2);
    DynamicMinimalView(state).paint(p, rect, ring.ring);
    p.restore();
}

} // namespace vorlo::widget
