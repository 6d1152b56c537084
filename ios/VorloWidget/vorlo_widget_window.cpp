/*
 * Paints the current activity's presentations and the home widget into one fixed-size window and
 * turns taps into intents. refreshActivities copies the activity into shown_, paintEvent draws
 * that copy and records the button rectangles in hits_, and tapAt searches those rectangles, so a
 * tap acts on what was last drawn. contentSerial_ lets painting tell new content from passing
 * time. Both timers are single-shot and go on only when tick or paintEvent starts them again.
 */
#include "ios/VorloWidget/vorlo_widget_window.h"

#include "ios/VorloWidget/lock_screen_view.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_activity_widget.h"
#include "ios/VorloWidget/widget_style.h"

#include "platform/base/accessibility.h"
#include "platform/base/clock.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace vorlo::widget {

using vorlo::platform::Activity;
using vorlo::platform::Clock;
using vorlo::platform::WidgetFamily;
using Presentation = VorloActivityWidget::Presentation;

namespace {
constexpr double kMargin = 24;
constexpr double kGap = 16;
constexpr double kLeftWidth = 371;
constexpr double kRightWidth = 364;
constexpr double kLabelHeight = 18;

void sectionLabel(QPainter &p, const QPointF &at, const QString &text)
{
    style::drawLines(p, {text}, style::systemFont(12, QFont::DemiBold), QColor(0x6C, 0x6C, 0x70),
                     QRectF(at, QSizeF(400, kLabelHeight)));
}
} // namespace

VorloWidgetWindow::VorloWidgetWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("VorloWidget"));
    // 24 * 2 + 371 + 32 + 364 gives a width of 815. The 32 between the columns appears again in
    // paintEvent, where the right column starts, and the two must match.
    setFixedSize(int(kMargin * 2 + kLeftWidth + 32 + kRightWidth), 520);
    // Has to come before the first paint, since updateAccessibleButtons uses both controls without
    // a null check.
    makeAccessibleButtons();

    try {
        store_ = vorlo::platform::ActivityStore::openGroup(kAppGroupId);
        activityWatcher_ = std::make_unique<vorlo::platform::ChangeWatcher>(store_->changeMarkerPath());
        connect(activityWatcher_.get(), &vorlo::platform::ChangeWatcher::changed, this,
                &VorloWidgetWindow::refreshActivities);
    } catch (const std::exception &) {
        // No store: nothing runs, the island stays empty.
    }

    home_ = std::make_unique<vorlo::platform::TimelineHost<VorloHomeEntry>>(VorloHomeWidget::kind(),
                                                                            std::make_shared<VorloHomeProvider>());
    // Set before the first reload at the end of the constructor, so that a change it reports
    // already leads to a repaint and a new wake-up.
    home_->onChange = [this] {
        update();
        scheduleWake();
    };
    reloadWatcher_ = std::make_unique<vorlo::platform::TimelineReloadWatcher>(kAppGroupId, VorloHomeWidget::kind());
    connect(reloadWatcher_.get(), &vorlo::platform::TimelineReloadWatcher::reloadRequested, this,
            [this] { home_->reload(); });

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &VorloWidgetWindow::tick);
    // About 60 frames a second. paintEvent starts this timer again only while something moves, so
    // the frames end by themselves.
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    refreshActivities();
    home_->reload();
    scheduleWake();
}

VorloWidgetWindow::~VorloWidgetWindow() = default;

void VorloWidgetWindow::refreshActivities()
{
    std::optional<Shown> next;
    if (store_) {
        const QDateTime now = Clock::now();
        const auto list = Activity<VorloActivityAttributes>::visibleActivities(*store_, now);
        if (!list.empty()) {
            // Only one activity is shown, the last in the list.
            const auto &a = list.back();
            const auto st = a.activityState(now);
            // A stale activity still counts as running. One that has ended but is still visible
            // gets false, which keeps the lock screen panel and removes the island.
            next = Shown{a.attributes(), a.content().state,
                         st == vorlo::platform::ActivityState::Active || st == vorlo::platform::ActivityState::Stale};
        }
    }
    // New content makes the presentations anew: their timelines start again now.
    const bool changed = next.has_value() != shown_.has_value()
        || (next
            && (next->state != shown_->state || next->running != shown_->running
                || !(next->attributes == shown_->attributes)));
    // Replaced only after the comparison above, which needs the old content. That comparison reads
    // through shown_ only when next and shown_ both hold a value, because a difference in presence
    // has already settled it.
    shown_ = std::move(next);
    // The first call sets the start even with no activity, so paintEvent has a valid time to pass
    // to timelineDate.
    if (changed || !timelineStart_.isValid())
        timelineStart_ = Clock::now();
    if (changed) {
        // Starts at 0 like ringsMadeSerial_, so the first activity raises it to 1 and the next
        // paint of the island sets the ring targets.
        ++contentSerial_;
        update();
    }
    scheduleWake();
}

void VorloWidgetWindow::tick()
{
    // Comes before scheduleWake, which reads the reload policy of the timeline as this call leaves
    // it.
    home_->tick(Clock::now());
    // An ended activity leaves the lock screen at its dismissal instant.
    if (shown_ && !shown_->running)
        refreshActivities();
    // Tested again because the refresh above may have emptied shown_; in that case
    // refreshActivities has already asked for the repaint.
    if (shown_)
        update(); // the countdowns and timer bars move on
    scheduleWake();
}

std::optional<int> VorloWidgetWindow::nextWakeMs() const
{
    // The one-second clock also serves the home widget, because tick passes the time on to home_
    // at every beat.
    if (shown_)
        return 1000;
    const auto &timeline = home_->timeline();
    // Without a timeline, or with a policy that names no date, there is nothing to wait for; the
    // next wake-up is then set by a refresh or by onChange.
    if (!timeline || timeline->policy.kind() != vorlo::platform::TimelineReloadPolicy::Kind::After)
        return std::nullopt;
    // A reload due in 15 minutes gives 900000 ms. A date already past would be negative and
    // becomes 0, so the timer fires at once; the upper limit, about 24.8 days, keeps the cast to
    // int from overflowing.
    const qint64 ms = Clock::now().msecsTo(timeline->policy.date());
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

// Called after each refresh, home change and tick. Restarting a running one-second timer each time
// would keep pushing the next tick back, so only a different wait replaces the pending one.
void VorloWidgetWindow::scheduleWake()
{
    const auto ms = nextWakeMs();
    // Also stops a clock left running by an activity that has gone.
    if (!ms) {
        timer_.stop();
        return;
    }
    // A running 1 s clock keeps its beat.
    if (timer_.isActive() && *ms == 1000 && timer_.interval() == 1000)
        return;
    timer_.start(*ms);
}

bool VorloWidgetWindow::isAnimating(const QDateTime &now) const
{
    return lockFade_.isFading(now) || centerFade_.isFading(now) || leadingRing_.isMoving(now)
        || minimalRing_.isMoving(now);
}

void VorloWidgetWindow::paintEvent(QPaintEvent *)
{
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), QColor(0xE5, 0xE5, 0xEA));
    // One instant serves the whole paint, so fades, rings and the home entry agree with each
    // other.
    const QDateTime now = Clock::now();
    const QDateTime currentDate = VorloActivityWidget::timelineDate(timelineStart_, now);
    // Cleared before anything is drawn: without a running activity nothing refills it, and old
    // rectangles would still take taps.
    hits_.clear();

    double y = kMargin;
    const double left = kMargin;
    sectionLabel(p, QPointF(left, y), QStringLiteral("Dynamic Island"));
    y += kLabelHeight;
    const bool running = shown_ && shown_->running;
    if (running) {
        const ContentState &state = shown_->state;
        // The rings take their new progress when the presentations are made: a new content
        // moves them over 0.3 s; the time passing only carries them along, without a motion
        // (and its frames) every second.
        if (contentSerial_ != ringsMadeSerial_) {
            // Marks this content and second as done, so the animation frames that follow within
            // the same second leave the ring targets alone.
            ringsMadeFor_ = currentDate;
            ringsMadeSerial_ = contentSerial_;
            leadingRing_.setTarget(DynamicLeadingView(state, currentDate).ring().progress(), now);
            minimalRing_.setTarget(DynamicMinimalView(state).ring().progress(), now);
        } else if (currentDate != ringsMadeFor_) {
            ringsMadeFor_ = currentDate;
            leadingRing_.follow(DynamicLeadingView(state, currentDate).ring().progress(), now);
            minimalRing_.follow(DynamicMinimalView(state).ring().progress(), now);
        }
        const DynamicCenterView center(state, currentDate);
        // Must precede centerMotion, as show() is what starts a fade when the title's identity has
        // changed.
        centerFade_.show(center.title().identity(), state, currentDate, now);
        const Motion centerMotion{centerFade_.fromState(now), centerFade_.fromDate(), centerFade_.fractionAt(now), {}};
        // The leading and minimal views do not fade: no earlier state, a fraction of 1.0, and only
        // the ring's current value.
        const Motion leadingMotion{nullptr, {}, 1.0, leadingRing_.valueAt(now)};
        const Motion minimalMotion{nullptr, {}, 1.0, minimalRing_.valueAt(now)};

        const QSizeF es = VorloActivityWidget::size(Presentation::Expanded, shown_->attributes, state, currentDate);
        // Only the expanded island yields buttons; the compact and minimal ones below are drawn
        // without tap areas.
        hits_ = VorloActivityWidget::paintExpanded(p, QRectF(QPointF(left, y), es), state, currentDate, now,
                                                   centerMotion, leadingMotion);
        y += es.height() + 12;
        const QSizeF cs = VorloActivityWidget::size(Presentation::Compact, shown_->attributes, state, currentDate);
        VorloActivityWidget::paintCompact(p, QRectF(QPointF(left, y), cs), state, now);
        const QSizeF ms = VorloActivityWidget::size(Presentation::Minimal, shown_->attributes, state, currentDate);
        // Sits beside the compact island, 24 to its right on the same top edge, so y afterwards
        // grows by the compact height alone.
        VorloActivityWidget::paintMinimal(p, QRectF(QPointF(left + cs.width() + 24, y), ms), state, minimalMotion);
        y += cs.height() + kGap;
    } else {
        // Forgets the last drawn step, so the next activity's centre appears at once instead of
        // fading from the former one.
        centerFade_.reset();
        leadingRing_.reset();
        minimalRing_.reset();
        style::drawLines(p, {QStringLiteral("No Live Activity running")}, style::systemFont(13, QFont::Normal),
                         QColor(0x8E, 0x8E, 0x93), QRectF(left, y + 8, kLeftWidth, 20));
        y += 40;
    }

    sectionLabel(p, QPointF(left, y), QStringLiteral("Lock Screen"));
    y += kLabelHeight;
    if (shown_) {
        const QSizeF ls = VorloActivityWidget::size(Presentation::LockScreen, shown_->attributes, shown_->state,
                                                    currentDate);
        // The panel is 16 taller than the view, which is drawn 8 below its top and centred across
        // its width.
        const QRectF panel(left, y, kLeftWidth, ls.height() + 16);
        QLinearGradient g(panel.topLeft(), panel.bottomRight());
        g.setColorAt(0, QColor(0x2B, 0x32, 0x5C));
        g.setColorAt(1, QColor(0x6B, 0x3F, 0x7A));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(panel, 12, 12);
        // As with the centre, show() goes before the fade is read. This also runs for an ended
        // activity, whose content stays here until it is dismissed.
        lockFade_.show(LockScreenView(shown_->attributes, shown_->state, currentDate).stepTitleIdentity(),
                       shown_->state, currentDate, now);
        const Motion lockMotion{lockFade_.fromState(now), lockFade_.fromDate(), lockFade_.fractionAt(now), {}};
        VorloActivityWidget::paintLockScreen(p, QRectF(QPointF(left + (kLeftWidth - ls.width()) / 2, y + 8), ls),
                                             shown_->attributes, shown_->state, currentDate, now, lockMotion);
    } else {
        lockFade_.reset();
        style::drawLines(p, {QStringLiteral("Nothing on the lock screen")}, style::systemFont(13, QFont::Normal),
                         QColor(0x8E, 0x8E, 0x93), QRectF(left, y + 8, kLeftWidth, 20));
    }

    // Home screen column.
    const double right = left + kLeftWidth + 32;
    double ry = kMargin;
    sectionLabel(p, QPointF(right, ry), QStringLiteral("Home Screen"));
    ry += kLabelHeight;
    // Both families are painted from the same entry, always in light colours. Without an entry the
    // column keeps only its label.
    if (const auto entry = home_->entryAt(now)) {
        const QSizeF ss = VorloHomeWidget::size(WidgetFamily::SystemSmall);
        VorloHomeWidgetEntryView(*entry, WidgetFamily::SystemSmall).paint(p, QRectF(QPointF(right, ry), ss), false);
        ry += ss.height() + kGap;
        const QSizeF ms = VorloHomeWidget::size(WidgetFamily::SystemMedium);
        VorloHomeWidgetEntryView(*entry, WidgetFamily::SystemMedium).paint(p, QRectF(QPointF(right, ry), ms), false);
    }
    // A frame already pending is left alone, so other repaints do not delay it. The paint that
    // finds every motion over draws the end values and starts no further frame.
    if (isAnimating(now) && !frameTimer_.isActive())
        frameTimer_.start();
    // Comes last because it enables the controls according to the hits_ just filled.
    updateAccessibleButtons();
}

void VorloWidgetWindow::makeAccessibleButtons()
{
    vorlo::platform::setAccessible(this, QStringLiteral("VorloWidget"), QAccessible::Pane);
    // No size of their own: they never cover, or make the window repaint, what is painted.
    auto make = [this](const QString &name, IslandHit::Action action) {
        auto *w = new QWidget(this);
        vorlo::platform::setAccessible(w, name, QAccessible::Button); // before anything makes its interface
        vorlo::platform::setAccessibleBehaviour(w, {.press = [this, action] { runHit(action); }});
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setGeometry(0, 0, 0, 0);
        // Stays disabled until a paint has found a matching button in hits_.
        w->setEnabled(false);
        return w;
    };
    cancelControl_ = make(QStringLiteral("Cancel task"), IslandHit::Action::CancelTask);
    completeControl_ = make(QStringLiteral("Complete step"), IslandHit::Action::CompleteStep);
}

void VorloWidgetWindow::updateAccessibleButtons()
{
    auto has = [this](IslandHit::Action a) {
        return std::any_of(hits_.begin(), hits_.end(), [a](const IslandHit &h) { return h.action == a; });
    };
    cancelControl_->setEnabled(has(IslandHit::Action::CancelTask));
    // On the last step the trailing button is the link that opens the app to finish.
    completeControl_->setEnabled(has(IslandHit::Action::CompleteStep) || has(IslandHit::Action::OpenUrl));
    const QString step = shown_ && shown_->running ? shown_->state.currentStep : QString();
    // This runs at every paint, many times a second during a fade, so the description is written
    // only when the step differs.
    if (accessibleDescription() != step)
        setAccessibleDescription(step);
}

bool VorloWidgetWindow::runHit(IslandHit::Action action)
{
    for (const auto &h : hits_) {
        const bool match = h.action == action
            || (action == IslandHit::Action::CompleteStep && h.action == IslandHit::Action::OpenUrl);
        // Goes through tapAt with the middle of the drawn button, so a press by assistive
        // technology takes the same path as a mouse click.
        if (match)
            return tapAt(h.rect.center());
    }
    return false;
}

bool VorloWidgetWindow::tapAt(const QPointF &pos)
{
    for (const auto &h : hits_) {
        if (!h.rect.contains(pos))
            continue;
        switch (h.action) {
        case IslandHit::Action::CancelTask:
            // The intent is not waited for, so the refresh below may still find the old content; a
            // later change arrives through activityWatcher_.
            CancelTaskIntent().perform();
            break;
        case IslandHit::Action::CompleteStep:
            CompleteStepIntent().perform();
            break;
        case IslandHit::Action::OpenUrl:
            vorlo::platform::openUrl(h.url);
            break;
        }
        refreshActivities();
        return true;
    }
    return false;
}

void VorloWidgetWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        tapAt(event->position());
    QWidget::mouseReleaseEvent(event);
}

} // namespace vorlo::widget
