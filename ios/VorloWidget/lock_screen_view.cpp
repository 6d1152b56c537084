/*
 * Lays out and paints the lock-screen card from top to bottom: header, step row, bar, footer. The
 * constructor settles the step index and the all-done flag for currentDate_, and status, title,
 * badge and bar are then derived from those two on demand. paint takes a separate instant, now,
 * which moves only the timer text and the bar's fraction. The height functions repeat the
 * measurements of the painting code, so the two sides have to change together.
 */
#include "ios/VorloWidget/lock_screen_view.h"

#include "ios/VorloWidget/dynamic_step_info.h"
#include "ios/VorloWidget/widget_style.h"

#include <QPainterPath>

#include <algorithm>

namespace vorlo::widget {

namespace {
constexpr double kMargin = 16;
constexpr double kRowGap = 8;
constexpr double kRadius = 24;
constexpr double kBarHeight = 4;
constexpr double kSymbolSize = 20; // title-3 size
constexpr double kBadgePadX = 6;
constexpr double kBadgePadY = 2;
} // namespace

// The parameters are moved into the members first, so the body has to read state_ and
// currentDate_, never the emptied parameters. An empty step list leaves index 0 and allDone_
// false, the same as no list.
LockScreenView::LockScreenView(VorloActivityAttributes attributes, ContentState state, QDateTime currentDate)
    : attributes_(std::move(attributes)), state_(std::move(state)), currentDate_(std::move(currentDate))
{
    if (state_.steps) {
        stepIndex_ = getCurrentStepIndex(state_, *state_.steps, currentDate_);
        allDone_ = allStepsCompleted(*state_.steps, currentDate_);
    }
}

LockScreenView::Status LockScreenView::status() const
{
    if (usesSchedule()) {
        // The check needs the whole schedule to be over. A stored index may name a step whose end
        // has passed while later steps still run; that case falls through to Nothing, which leaves
        // the header's trailing side blank.
        if (allDone_)
            return {StatusKind::Check, {}, {}};
        const StepInfo &s = (*state_.steps)[std::size_t(stepIndex_)];
        if (s.endTime > currentDate_)
            return {StatusKind::Countdown, s.endTime, QStringLiteral("header-timer-%1").arg(stepIndex_)};
        return {StatusKind::Nothing, {}, {}};
    }
    // Without a schedule the state's own end decides; a missing end and one already reached both
    // show the check.
    if (state_.endTime && *state_.endTime > currentDate_)
        return {StatusKind::Countdown, *state_.endTime, {}};
    return {StatusKind::Check, {}, {}};
}

QString LockScreenView::stepTitle() const
{
    if (usesSchedule())
        return (*state_.steps)[std::size_t(stepIndex_)].title;
    return state_.currentStep;
}

QString LockScreenView::stepTitleIdentity() const
{
    // The identity changes with the index, not with the text, so two steps with equal titles still
    // count as different ones.
    return usesSchedule() ? QStringLiteral("step-title-%1").arg(stepIndex_) : QString();
}

std::optional<QString> LockScreenView::badge() const
{
    // A single step gets no badge. From two steps on stepIndex_ lies inside the list, and adding 1
    // makes it a position: index 1 of 5 reads "2/5".
    if (!state_.steps || state_.steps->size() < 2)
        return std::nullopt;
    return QStringLiteral("%1/%2").arg(stepIndex_ + 1).arg(state_.steps->size());
}

LockScreenView::Bar LockScreenView::bar() const
{
    if (usesSchedule()) {
        if (allDone_)
            return {BarKind::Full, {}, {}, 1.0, {}};
        const StepInfo &s = (*state_.steps)[std::size_t(stepIndex_)];
        // The window is handed over unevaluated; fractionAt works out the fill at paint time, so
        // one Bar serves any later instant.
        return {BarKind::Timer, s.startTime(), s.endTime, 0.0, QStringLiteral("progress-%1").arg(stepIndex_)};
    }
    return {BarKind::Value, {}, {}, state_.progress, {}};
}

double LockScreenView::Bar::fractionAt(const QDateTime &now) const
{
    switch (kind) {
    case BarKind::Full:
        return 1.0;
    case BarKind::Value:
        // Stored progress is not limited when it is read, so 1.2 is cut to a full bar here and
        // -0.1 to an empty one.
        return std::clamp(value, 0.0, 1.0);
    case BarKind::Timer:
        // A reversed window (a negative duration) cannot be a range: it reads as empty
        // before its end and full from then on.
        return windowProgress(start, end, now);
    }
    return 0.0;
}

double LockScreenView::heightFor(double width) const
{
    using namespace style;
    // The margin comes off both sides: a card 364 wide leaves 332 for its rows.
    const double inner = width - 2 * kMargin;
    const double header = std::max(kSymbolSize, lineHeight(font(TextStyle::Headline)));
    QString badgeText = badge().value_or(QString());
    const double badgeW = badgeText.isEmpty() ? 0
                                              : textWidth(badgeText, font(TextStyle::Caption2)) + 2 * kBadgePadX + 8;
    // The title must wrap at the width paintStepRow gives it, pill and gap of 8 already taken off
    // in badgeW; any other width could count one line here and draw two.
    const auto titleLines = wrapText(stepTitle(), font(TextStyle::Subheadline), inner - badgeW, 2);
    const double step = std::max<double>(
        double(std::max<qsizetype>(1, titleLines.size())) * lineHeight(font(TextStyle::Subheadline)),
        badgeText.isEmpty() ? 0 : lineHeight(font(TextStyle::Caption2)) + 2 * kBadgePadY);
    const double footer = lineHeight(font(TextStyle::Caption2));
    // The terms follow the vertical steps of paint, so a row or gap added there belongs in this
    // sum too, or the footer no longer sits on the bottom margin.
    return kMargin + header + kRowGap + step + kRowGap + kBarHeight + kRowGap + footer + kMargin;
}

// Takes the inner width, margins already removed, unlike heightFor. The taller of title and pill
// wins, and an empty title still holds the height of one line.
double LockScreenView::stepRowHeight(double width) const
{
    using namespace style;
    const QFont sub = font(TextStyle::Subheadline);
    const QFont cap2 = font(TextStyle::Caption2);
    const auto badgeText = badge();
    const double badgeW = badgeText ? textWidth(*badgeText, cap2) + 2 * kBadgePadX : 0;
    const double badgeH = badgeText ? lineHeight(cap2) + 2 * kBadgePadY : 0;
    const QStringList lines = wrapText(stepTitle(), sub, width - (badgeText ? badgeW + 8 : 0), 2);
    return std::max(double(std::max<qsizetype>(1, lines.size())) * lineHeight(sub), badgeH);
}

// The step row: title (two lines at most), badge at the trailing end.
void LockScreenView::paintStepRow(QPainter &p, const QRectF &row) const
{
    using namespace style;
    const QFont sub = font(TextStyle::Subheadline);
    const QFont cap2 = font(TextStyle::Caption2);
    const auto badgeText = badge();
    double badgeW = 0;
    double badgeH = 0;
    if (badgeText) {
        badgeW = textWidth(*badgeText, cap2) + 2 * kBadgePadX;
        badgeH = lineHeight(cap2) + 2 * kBadgePadY;
    }
    const double titleAreaW = row.width() - (badgeText ? badgeW + 8 : 0);
    const QStringList lines = wrapText(stepTitle(), sub, titleAreaW, 2);
    const double textH = double(std::max<qsizetype>(1, lines.size())) * lineHeight(sub);
    const double rowH = row.height();
    const double y = row.top();
    // Title block and pill are each centred in the row on their own, so a one-line title lines up
    // with the pill and a two-line title has the pill beside its middle.
    drawLines(p, lines, sub, white(0.9), QRectF(row.left(), y + (rowH - textH) / 2, titleAreaW, textH));
    if (badgeText) {
        const QRectF pill(row.right() - badgeW, y + (rowH - badgeH) / 2, badgeW, badgeH);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(gray(), 0.3));
        // A corner radius of half the height rounds the pill's ends into half circles.
        p.drawRoundedRect(pill, badgeH / 2, badgeH / 2);
        drawLines(p, {*badgeText}, cap2, gray(), pill.adjusted(0, kBadgePadY, 0, 0), Qt::AlignHCenter);
    }
}

void LockScreenView::paint(QPainter &p, const QRectF &card, const QDateTime &now, const Motion &motion) const
{
    using namespace style;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Card background: black at 90 %.
    QPainterPath bg;
    bg.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(bg, QColor(0, 0, 0, int(255 * 0.9)));

    const QRectF inner = card.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    double y = inner.top();

    // 1. Header: symbol, task title (one line), flexible space, status.
    const QFont headline = font(TextStyle::Headline);
    const double headerH = std::max(kSymbolSize, lineHeight(headline));
    drawSymbol(p, Symbol::CheckmarkCircleFill,
               QRectF(inner.left(), y + (headerH - kSymbolSize) / 2, kSymbolSize, kSymbolSize), green());

    const Status st = status();
    const QFont timerFont = font(TextStyle::Caption, QFont::Bold, true);
    double statusW = 0;
    QString timer;
    if (st.kind == StatusKind::Countdown) {
        // Whether a countdown shows at all was settled by status() at currentDate_; now only
        // changes the text.
        timer = timerText(currentDate_, st.end, now);
        statusW = textWidth(timer, timerFont);
        drawLines(p, {timer}, timerFont, green(),
                  QRectF(inner.right() - statusW, y + (headerH - lineHeight(timerFont)) / 2, statusW, headerH));
    } else if (st.kind == StatusKind::Check) {
        statusW = 17; // the symbol at its default size
        drawSymbol(p, Symbol::CheckmarkCircleFill,
                   QRectF(inner.right() - statusW, y + (headerH - statusW) / 2, statusW, statusW), green());
    }
    const double titleX = inner.left() + kSymbolSize + 8;
    // The status is measured first and the title gets what is left, less a gap of 8. The floor of
    // 0 keeps a very narrow card from asking for a negative width.
    const double titleW = std::max(0.0, inner.right() - (statusW > 0 ? statusW + 8 : 0) - titleX);
    drawLines(p, wrapText(attributes_.taskTitle, headline, titleW, 1), headline, Qt::white,
              QRectF(titleX, y + (headerH - lineHeight(headline)) / 2, titleW, headerH));
    y += headerH + kRowGap;

    // 2. Step row; a change of step fades the old row out and the new one in.
    const double rowH = stepRowHeight(inner.width());
    const QRectF row(inner.left(), y, inner.width(), rowH);
    if (motion.fadeFromState && motion.fade < 1.0) {
        // The old row is a full view built for its own date, so its step index is worked out as it
        // was then, not for the current date.
        const LockScreenView from(attributes_, *motion.fadeFromState, motion.fadeFromDate);
        const double base = p.opacity();
        // The two opacities share the painter's own: at fade 0.25 the old row is drawn at 75 % of
        // base and the new one at 25 %.
        p.setOpacity(base * (1.0 - motion.fade));
        from.paintStepRow(p, QRectF(row.topLeft(), QSizeF(row.width(), from.stepRowHeight(row.width()))));
        p.setOpacity(base * motion.fade);
        paintStepRow(p, row);
        // Bar and footer are drawn after this and must not inherit the fade.
        p.setOpacity(base);
    } else {
        paintStepRow(p, row);
    }
    y += rowH + kRowGap;

    // 3. Progress bar.
    drawLinearProgress(p, QRectF(inner.left(), y, inner.width(), kBarHeight), bar().fractionAt(now), green());
    y += kBarHeight + kRowGap;

    // 4. Footer hint, centred.
    const QFont cap2 = font(TextStyle::Caption2);
    drawLines(p, {footerText()}, cap2, gray(), QRectF(inner.left(), y, inner.width(), lineHeight(cap2)),
              Qt::AlignHCenter);
    p.restore();
}

} // namespace vorlo::widget
