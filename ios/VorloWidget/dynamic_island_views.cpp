/*
 * Paints the island's expanded, compact and minimal parts from a ContentState. The step, its end
 * and the progress come from the schedule or from the DynamicStepInfo window where there is one,
 * and otherwise from the plain fields of the state. In the center view the stored date picks the
 * step and its end, while the time passed to paint() only moves the timer text. StepActionRow also
 * returns the rectangles of its buttons, the same ones it has just painted, so that a tap can be
 * matched to an action.
 */
#include "ios/VorloWidget/dynamic_island_views.h"

#include "ios/VorloWidget/widget_style.h"

#include "platform/base/clock.h"

#include <algorithm>
#include <cmath>

namespace vorlo::widget {

using namespace style;

namespace {

// An arc from the top, clockwise, over the fraction f of the circle (nothing at or below 0).
void drawArc(QPainter &p, const QRectF &circle, double f, const QColor &color, double lineWidth)
{
    // Written as a negation so that a NaN, which fails every comparison, draws nothing either.
    if (!(f > 0))
        return;
    f = std::min(f, 1.0);
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. So 90 * 16
    // is the top and a negative span runs clockwise: f = 0.25 gives -1440, a quarter turn. A full
    // turn is drawn as an ellipse, which has no ends to cap.
    if (f >= 1.0)
        p.drawEllipse(circle);
    else
        p.drawArc(circle, 90 * 16, -int(std::lround(f * 360 * 16)));
}

void drawTrack(QPainter &p, const QRectF &circle, const QColor &color, double lineWidth)
{
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}

QRectF centredSquare(const QRectF &frame, double side)
{
    return QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
}

// A label of a symbol and a text, as the island's buttons show it.
struct ButtonLabel {
    Symbol symbol;
    QString text;
    QColor foreground;
    QColor background;
    double padX;
    double padY;
    double radius;
};

QSizeF labelSize(const ButtonLabel &b)
{
    // drawLabel() repeats this font, the symbol side of 11 and the gap of 4; change them together,
    // or the text no longer fits its box. With padX 12 the width is 24 + 11 + 4 = 39 plus the
    // text.
    const QFont f = font(TextStyle::Caption, QFont::Bold);
    const double sym = 11;
    return QSizeF(2 * b.padX + sym + 4 + textWidth(b.text, f), 2 * b.padY + std::max(sym, lineHeight(f)));
}

void drawLabel(QPainter &p, const ButtonLabel &b, const QRectF &r)
{
    const QFont f = font(TextStyle::Caption, QFont::Bold);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(b.background);
    p.drawRoundedRect(r, b.radius, b.radius);
    const double sym = 11;
    // The symbol and the text are each centred in the taller of the two, so they stay level
    // whichever one is taller.
    const double contentH = std::max(sym, lineHeight(f));
    const double top = r.top() + b.padY;
    drawSymbol(p, b.symbol, QRectF(r.left() + b.padX, top + (contentH - sym) / 2, sym, sym), b.foreground);
    drawLines(p, {b.text}, f, b.foreground,
              QRectF(r.left() + b.padX + sym + 4, top + (contentH - lineHeight(f)) / 2, r.width(), contentH));
    p.restore();
}

} // namespace

double ringProgress(const ContentState &state)
{
    // The time window of the step outranks the stored progress. The stored value is returned as it
    // is, because CircleProgressView turns a non-finite one into 0 and limits the rest to 0 to 1.
    if (const auto info = DynamicStepInfo::from(state))
        return info->progress();
    return state.progress;
}

// ---- CircleProgressView --------------------------------------------------------------

CircleProgressView::CircleProgressView(double progress, QColor tint, double lineWidth)
    : progress_(std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0), tint_(tint), lineWidth_(lineWidth)
{}

void CircleProgressView::paint(QPainter &p, const QRectF &frame) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen lies half outside the circle's line, so the side gives up one line width to keep the
    // stroke inside the frame: 24 with a width of 3 makes 21.
    const double side = std::min(frame.width(), frame.height()) - lineWidth_;
    const QRectF circle = centredSquare(frame, side);
    drawTrack(p, circle, withOpacity(tint_, 0.2), lineWidth_);
    drawArc(p, circle, progress_, tint_, lineWidth_);
    p.restore();
}

// ---- expanded leading ----------------------------------------------------------------

CircleProgressView DynamicLeadingView::ring() const { return CircleProgressView(ringProgress(state_), green(), 3); }

void DynamicLeadingView::paint(QPainter &p, const QRectF &frame, std::optional<double> shown) const
{
    // A value passed in replaces the progress of the state for this one painting, with the same
    // tint and width.
    const CircleProgressView r = shown ? CircleProgressView(*shown, green(), 3) : ring();
    r.paint(p, centredSquare(frame, kSize));
}

// ---- expanded center -----------------------------------------------------------------

QString AutoAdvancingStepTextView::text() const
{
    if (state_.hasSchedule()) {
        const qint64 i = getCurrentStepIndex(state_, *state_.steps, currentDate_);
        // An index outside the steps falls through to the state's own step name.
        if (i >= 0 && i < qint64(state_.steps->size()))
            return (*state_.steps)[std::size_t(i)].title;
    }
    return state_.currentStep;
}

QString AutoAdvancingStepTextView::identity() const
{
    if (!state_.hasSchedule())
        return {};
    const qint64 i = getCurrentStepIndex(state_, *state_.steps, currentDate_);
    // The index keeps neighbouring steps with equal titles apart: "step-0-Rest" and "step-1-Rest"
    // are different identities, though the text on screen is the same.
    return QStringLiteral("step-%1-%2").arg(i).arg(text());
}

void AutoAdvancingStepTextView::paint(QPainter &p, const QRectF &rect) const
{
    const QFont f = font(TextStyle::Headline);
    drawLines(p, wrapText(text(), f, rect.width(), 1), f, Qt::white, rect, Qt::AlignHCenter);
}

std::optional<qint64> AutoAdvancingStepCounterView::index() const
{
    if (!state_.hasSchedule())
        return std::nullopt;
    return getCurrentStepIndex(state_, *state_.steps, currentDate_);
}

std::optional<QString> AutoAdvancingStepCounterView::positionText() const
{
    const auto i = index();
    // A schedule of a single step shows no position, as "1/1" would tell nothing.
    if (!i || state_.steps->size() < 2)
        return std::nullopt;
    // The index starts at 0, so index 1 of 5 steps reads "2/5".
    return QStringLiteral("%1/%2").arg(*i + 1).arg(state_.steps->size());
}

QString AutoAdvancingStepCounterView::positionIdentity() const
{
    const auto i = index();
    return i ? QStringLiteral("counter-%1").arg(*i) : QString();
}

std::optional<QDateTime> AutoAdvancingStepCounterView::countdownEnd() const
{
    // With a schedule only its current step counts. If that step is over there is no countdown,
    // and the state's own endTime is not tried instead.
    if (const auto i = index()) {
        if (*i < 0 || *i >= qint64(state_.steps->size()))
            return std::nullopt;
        const QDateTime end = (*state_.steps)[std::size_t(*i)].endTime;
        return end > currentDate_ ? std::optional(end) : std::nullopt;
    }
    if (state_.endTime && *state_.endTime > currentDate_)
        return state_.endTime;
    return std::nullopt;
}

QString AutoAdvancingStepCounterView::timerIdentity() const
{
    const auto i = index();
    return i ? QStringLiteral("timer-%1").arg(*i) : QString();
}

void AutoAdvancingStepCounterView::paint(QPainter &p, const QRectF &rect, const QDateTime &now) const
{
    const QFont posFont = font(TextStyle::Caption2);
    const QFont timerFont = font(TextStyle::Caption, QFont::Bold, true);
    const auto pos = positionText();
    const auto end = countdownEnd();
    // The end was chosen for currentDate_, which is also where the timer's span begins; now says
    // how far it has run.
    const QString timer = end ? timerText(currentDate_, *end, now) : QString();
    const double posW = pos ? textWidth(*pos, posFont) : 0;
    const double timerW = end ? textWidth(timer, timerFont) : 0;
    // The gap of 8 counts only between two texts. Widths of 20 and 40 make 68, so drawing starts
    // 34 left of the center and the pair is centred as one.
    const double total = posW + timerW + (pos && end ? 8 : 0);
    double x = rect.center().x() - total / 2;
    // Both texts are centred in the taller line, because their fonts differ in height.
    const double h = std::max(lineHeight(posFont), lineHeight(timerFont));
    if (pos) {
        drawLines(p, {*pos}, posFont, gray(), QRectF(x, rect.top() + (h - lineHeight(posFont)) / 2, posW + 1, h));
        x += posW + 8;
    }
    if (end)
        drawLines(p, {timer}, timerFont, green(),
                  QRectF(x, rect.top() + (h - lineHeight(timerFont)) / 2, timerW + 1, h));
}

void DynamicCenterView::paint(QPainter &p, const QRectF &rect, const QDateTime &now, const Motion &motion) const
{
    const double titleH = lineHeight(font(TextStyle::Headline));
    const QRectF titleRect(rect.left(), rect.top(), rect.width(), titleH);
    const QRectF counterRect(rect.left(), rect.top() + titleH + 4, rect.width(), rect.height() - titleH - 4);
    // The caller may already paint at a reduced opacity, so the fade multiplies this value, and it
    // is put back at the end since the painter is not saved here.
    const double base = p.opacity();
    // Cross-fade: at fade 0.25 the old state is painted at 0.75 of the base and the new one over
    // it at 0.25. The old view keeps its own date, so it still shows the step it had, while both
    // timers follow the same now.
    if (motion.fadeFromState && motion.fade < 1.0) {
        const DynamicCenterView from(*motion.fadeFromState, motion.fadeFromDate);
        p.setOpacity(base * (1.0 - motion.fade));
        from.title().paint(p, titleRect);
        from.counter().paint(p, counterRect, now);
        p.setOpacity(base * motion.fade);
    }
    title().paint(p, titleRect);
    counter().paint(p, counterRect, now);
    p.setOpacity(base);
}

// ---- expanded bottom -----------------------------------------------------------------

StepActionRow::StepActionRow(ContentState state) : state_(std::move(state))
{
    // Reads state_, because the parameter has been moved from.
    const auto info = DynamicStepInfo::from(state_);
    const qint64 index = info ? info->index : 0;
    // Without step info the defaults 0 and 1 make this the last step, as 0 >= 0. Of 3 steps, index
    // 2 is the last.
    const qint64 total = info ? info->totalSteps : 1;
    isLast_ = index >= total - 1;
}

std::vector<IslandHit> StepActionRow::paint(QPainter &p, const QRectF &rect) const
{
    std::vector<IslandHit> hits;
    const QRectF row = rect.adjusted(4, 0, -4, 0);
    const ButtonLabel cancel{Symbol::Xmark, cancelLabel(), red(), withOpacity(red(), 0.15), 12, 6, 8};
    const QSizeF cs = labelSize(cancel);
    const QRectF cancelRect(row.left(), row.center().y() - cs.height() / 2, cs.width(), cs.height());
    drawLabel(p, cancel, cancelRect);
    hits.push_back({IslandHit::Action::CancelTask, cancelRect, {}});

    // The last step gets a solid button with more padding, earlier ones a tinted button. The hit
    // below follows the same flag, so look and action agree.
    const ButtonLabel complete = isLast_
        ? ButtonLabel{Symbol::Checkmark, completeLabel(), Qt::black, green(), 16, 6, 12}
        : ButtonLabel{Symbol::Checkmark, completeLabel(), green(), withOpacity(green(), 0.15), 12, 6, 8};
    const QSizeF ks = labelSize(complete);
    // Placed from the right edge by its measured width, so a longer text grows towards the middle.
    const QRectF completeRect(row.right() - ks.width(), row.center().y() - ks.height() / 2, ks.width(), ks.height());
    drawLabel(p, complete, completeRect);
    // On the last step the tap opens completeUrl() instead of completing the step in place.
    if (isLast_)
        hits.push_back({IslandHit::Action::OpenUrl, completeRect, completeUrl()});
    else
        hits.push_back({IslandHit::Action::CompleteStep, completeRect, {}});
    return hits;
}

// window_ is built from state_, not from the moved-from parameter. Members are initialised in the
// order they are declared, so state_ must stay ahead of window_ in the class.
DynamicBottomFallbackView::DynamicBottomFallbackView(ContentState state)
    : state_(std::move(state)), window_(DynamicStepInfo::from(state_))
{}

double DynamicBottomFallbackView::fractionAt(const QDateTime &now) const
{
    if (window_)
        return windowProgress(window_->startTime, window_->endTime, now);
    // Clamping alone would let a NaN through to the bar, hence the check for a finite value.
    return std::isfinite(state_.progress) ? std::clamp(state_.progress, 0.0, 1.0) : 0.0;
}

void DynamicBottomFallbackView::paint(QPainter &p, const QRectF &rect, const QDateTime &now) const
{
    const QFont cap2 = font(TextStyle::Caption2);
    double y = rect.top();
    const QRectF barRect(rect.left() + 4, y, rect.width() - 8, 4);
    drawLinearProgress(p, barRect, fractionAt(now), green());
    y += 4;
    if (window_) {
        // The bar's own time label: the time run so far in the window.
        const QDateTime from = window_->startTime;
        // std::clamp needs its lower bound first, so the two ends are sorted in case the window
        // ends before it starts. For a window from 10:00 to 10:30, a now of 10:45 is taken as
        // 10:30 and the label shows 1800 seconds.
        const QDateTime at = std::clamp(now, std::min(from, window_->endTime), std::max(from, window_->endTime));
        // In a reversed window the difference is negative or zero, and the label stays at 0.
        const QString elapsed = formatDuration(std::max<qint64>(0, from.msecsTo(at)) / 1000);
        y += 2;
        drawLines(p, {elapsed}, cap2, gray(), QRectF(rect.left() + 4, y, rect.width() - 8, lineHeight(cap2)));
        y += lineHeight(cap2);
    }
    // y is 4 below the top without a window, and 6 plus a text line with one, so the hint moves up
    // when there is no time label.
    y += 8;
    drawLines(p, {hintText()}, cap2, gray(), QRectF(rect.left(), y, rect.width(), lineHeight(cap2)), Qt::AlignHCenter);
}

// ---- compact and minimal -------------------------------------------------------------

void DynamicCompactLeadingView::paint(QPainter &p, const QRectF &frame) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double lw = 1.5;
    // Smaller by one line width, so the stroke's outer edge measures kSize.
    const QRectF circle = centredSquare(frame, kSize - lw);
    drawTrack(p, circle, white(0.3), lw);
    drawArc(p, circle, progress_, Qt::white, lw);
    p.restore();
}

// The end is picked once, here, by the clock. paint() never looks for the next step, so a new view
// has to be made when this one's step ends. Where end_ stays empty, paint() draws the check mark.
DynamicCompactTrailingView::DynamicCompactTrailingView(ContentState state)
{
    const QDateTime now = vorlo::platform::Clock::now();
    made_ = now;
    if (state.hasSchedule()) {
        const auto &steps = *state.steps;
        const qint64 i = getCurrentStepIndex(state, steps, now);
        // After the last step no countdown is left, whatever index was found.
        if (now >= steps.back().endTime)
            return;
        const QDateTime end = steps[std::size_t(i)].endTime;
        // A step that is already over gives no end, so the timer never counts towards a past time.
        if (end > now)
            end_ = end;
        return;
    }
    if (const auto info = DynamicStepInfo::from(state); info && info->endTime > now)
        end_ = info->endTime;
}

void DynamicCompactTrailingView::paint(QPainter &p, const QRectF &frame, const QDateTime &now) const
{
    if (end_) {
        const QFont f = systemFont(10, QFont::DemiBold, false, true);
        const QString t = timerText(made_, *end_, now);
        // Measured on each painting so that the text ends at the right edge even as its digits
        // change width.
        const double w = textWidth(t, f);
        drawLines(p, {t}, f, Qt::white,
                  QRectF(frame.right() - w, frame.center().y() - lineHeight(f) / 2, w + 1, lineHeight(f)));
    } else {
        // The check mark at the 10-point bold size, at the trailing edge.
        const double side = 10;
        drawSymbol(p, Symbol::Checkmark, QRectF(frame.right() - side, frame.center().y() - side / 2, side, side),
                   green());
    }
}

// The progress is read once, when the view is made; a later painting shows the same ring unless it
// is given a value of its own.
DynamicMinimalView::DynamicMinimalView(const ContentState &state) : ring_(ringProgress(state), green(), 2.5) {}

void DynamicMinimalView::paint(QPainter &p, const QRectF &frame, std::optional<double> shown) const
{
    const CircleProgressView r = shown ? CircleProgressView(*shown, green(), 2.5) : ring_;
    r.paint(p, centredSquare(frame, kSize));
}

} // namespace vorlo::widget
