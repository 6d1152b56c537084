/*
 * Draws a named view at one instant into an image with a margin and a backdrop. render checks the
 * name, settles the instant, fixes the clock to it, gets the data (the caller's record, the
 * store's latest activity or the home provider's entry) and passes a scaled painter to the view's
 * own paint function through the canvas lambda. The clock source and the system major version are
 * shared static settings changed while a view is drawn, so two renders must not overlap. Failures
 * in finding a view or an activity come back as an empty result with a text in *error.
 */
#include "ios/VorloWidget/widget_renderer.h"

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_activity_widget.h"
#include "ios/VorloWidget/vorlo_home_widget.h"

#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vorlo::widget {

using vorlo::platform::Activity;
using vorlo::platform::ActivityStore;
using vorlo::platform::Clock;
using vorlo::platform::WidgetFamily;

namespace {

// In points on every side, so it grows with the scale: content 100 points wide at scale 2 gives an
// image (100 + 24) * 2 = 248 pixels wide.
constexpr double kBackdropMargin = 12;

// Sets the clock for the drawing and puts it back afterwards.
class ClockAt {
public:
    explicit ClockAt(QDateTime t)
    {
        // The closure owns its copy of the instant, so each reading during the drawing gets the
        // same time.
        Clock::setSource([t = std::move(t)] { return t; });
    }
    // An empty source is installed, not the one set before, so these objects must not be nested:
    // the inner one's end would drop the outer one's instant.
    ~ClockAt() { Clock::setSource({}); }
    // A copy's destructor would clear the source while the first object's drawing still runs.
    ClockAt(const ClockAt &) = delete;
    ClockAt &operator=(const ClockAt &) = delete;
};

enum class Backdrop { LockScreen, Screen, HomeScreen };

void paintBackdrop(QPainter &p, const QRectF &r, Backdrop b)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    switch (b) {
    case Backdrop::LockScreen:
        g.setColorAt(0, QColor(0x2B, 0x32, 0x5C));
        g.setColorAt(1, QColor(0x6B, 0x3F, 0x7A));
        break;
    case Backdrop::Screen:
        g.setColorAt(0, QColor(0xF2, 0xF2, 0xF7));
        g.setColorAt(1, QColor(0xE5, 0xE5, 0xEA));
        break;
    case Backdrop::HomeScreen:
        g.setColorAt(0, QColor(0x7F, 0xB8, 0xD8));
        g.setColorAt(1, QColor(0xB9, 0x9A, 0xD6));
        break;
    }
    p.fillRect(r, g);
}

// Takes the activity from the app group's store. The lock screen asks with includeEnded, so an
// ended activity still visible at the given instant counts there, while the island views take the
// other list. error must not be null.
std::optional<ActivityRecordPair> storedActivity(bool includeEnded, const QDateTime &at, QString *error)
{
    std::shared_ptr<ActivityStore> store;
    try {
        store = ActivityStore::openGroup(kAppGroupId);
    } catch (const std::exception &e) {
        *error = QStringLiteral("activity store unavailable: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
    const auto list = includeEnded ? Activity<VorloActivityAttributes>::visibleActivities(*store, at)
                                   : Activity<VorloActivityAttributes>::activities(*store);
    if (list.empty()) {
        *error = QStringLiteral("no running Live Activity (use --sample or --activity FILE)");
        return std::nullopt;
    }
    // The one requested last is the task on screen.
    const auto &a = list.back();
    // The pair holds its own values, so it outlives the list and the store, which end with this
    // function.
    return ActivityRecordPair{a.attributes(), a.content().state};
}

} // namespace

QStringList WidgetRenderer::viewNames()
{
    return {
        QStringLiteral("lock-screen"),    QStringLiteral("island-expanded"), QStringLiteral("island-expanded-ios16"),
        QStringLiteral("island-compact"), QStringLiteral("island-minimal"),  QStringLiteral("home-small"),
        QStringLiteral("home-medium")};
}

// The steps last 10, 15 and 5 minutes, which add up to the 30 in the attributes. With the start at
// -4 minutes they end 6, 21 and 26 minutes after the given instant.
ActivityRecordPair WidgetRenderer::sampleActivity(const QDateTime &at)
{
    const QDateTime start = at.addSecs(qint64(-4) * 60);
    ContentState s;
    s.currentStep = QStringLiteral("Outline the three sections");
    s.progress = 0.0;
    s.currentStepIndex = 0;
    std::vector<StepInfo> steps;
    QDateTime end = start;
    for (const auto &[title, minutes] :
         {std::pair{QStringLiteral("Outline the three sections"), 10},
          std::pair{QStringLiteral("Draft the summary"), 15}, std::pair{QStringLiteral("Polish and send"), 5}}) {
        end = end.addSecs(qint64(minutes) * 60);
        steps.push_back(StepInfo{title, qint64(minutes) * 60, end});
    }
    s.startTime = start;
    // The end time belongs to the current step, the first, and not to the whole task.
    s.endTime = steps.front().endTime;
    s.steps = steps;
    return {VorloActivityAttributes{QStringLiteral("Write the quarterly report"), 30}, s};
}

ActivityRecordPair WidgetRenderer::activityFromJson(const Json &j)
{
    // Checked first so that both at() calls below find their key and a wrong shape is answered
    // with the expected one.
    if (!j.is_object() || !j.contains("attributes") || !j.contains("content"))
        throw DecodingError(R"(expected {"attributes": ..., "content": ...})");
    return {VorloActivityAttributes::fromJson(j.at("attributes")), ContentState::fromJson(j.at("content"))};
}

std::optional<QImage> WidgetRenderer::render(const QString &view, const RenderOptions &options, QString *error)
{
    QString ignored;
    // From here on *error can be written without a null check, also by storedActivity.
    if (!error)
        error = &ignored;
    if (!viewNames().contains(view)) {
        *error = QStringLiteral("unknown view \"") + view + QStringLiteral("\"; views: ")
            + viewNames().join(QStringLiteral(", "));
        return std::nullopt;
    }
    // Read before ClockAt replaces the source; an invalid instant means now.
    const QDateTime at = options.at.isValid() ? options.at : Clock::now();
    ClockAt clock(at);
    // Zero, negative, infinite and NaN scales all fall back to 2, since NaN > 0 is false too.
    const double scale = options.scale > 0 && std::isfinite(options.scale) ? options.scale : 2.0;

    // draw runs before canvas returns, which is why the callers' lambdas may capture locals by
    // reference.
    auto canvas = [&](QSizeF content, Backdrop b, const std::function<void(QPainter &, const QRectF &)> &draw) {
        const QSizeF total(content.width() + 2 * kBackdropMargin, content.height() + 2 * kBackdropMargin);
        // Rounded up so that a part of a pixel at the right or bottom edge is kept: 186.45 pixels
        // become 187.
        QImage img(QSize(int(std::ceil(total.width() * scale)), int(std::ceil(total.height() * scale))),
                   QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(scale, scale);
        paintBackdrop(p, QRectF(QPointF(0, 0), total), b);
        draw(p, QRectF(QPointF(kBackdropMargin, kBackdropMargin), content));
        // Ended by hand because the painter would otherwise still be active on the image while it
        // is returned.
        p.end();
        return img;
    };

    if (view.startsWith(QLatin1String("home-"))) {
        // The name has passed the viewNames check, so what is not home-small here is home-medium.
        const WidgetFamily family = view == QLatin1String("home-small") ? WidgetFamily::SystemSmall
                                                                        : WidgetFamily::SystemMedium;
        VorloHomeProvider provider;
        VorloHomeEntry entry = options.placeholder ? provider.placeholder() : provider.readEntry();
        return canvas(VorloHomeWidget::size(family), Backdrop::HomeScreen, [&](QPainter &p, const QRectF &r) {
            VorloHomeWidgetEntryView(entry, family).paint(p, r, options.dark);
        });
    }

    const bool lock = view == QLatin1String("lock-screen");
    std::optional<ActivityRecordPair> activity = options.activity;
    // A record given in the options wins, and the store is then not opened at all.
    if (!activity)
        activity = storedActivity(lock, at, error);
    if (!activity)
        return std::nullopt;
    // Named references, not a structured binding: the lambdas below capture them (clang 14).
    const auto &attributes = activity->attributes;
    const auto &state = activity->state;

    using P = VorloActivityWidget::Presentation;
    if (lock) {
        return canvas(VorloActivityWidget::size(P::LockScreen, attributes, state, at), Backdrop::LockScreen,
                      [&](QPainter &p, const QRectF &r) {
                          VorloActivityWidget::paintLockScreen(p, r, attributes, state, at, at);
                      });
    }
    if (view.startsWith(QLatin1String("island-expanded"))) {
        const int saved = VorloActivityWidget::systemMajorVersion();
        // Set before canvas is called, so that the size and the painting see the same version. The
        // ios16 view forces 16; the plain one takes at least 17, so a saved 15 becomes 17 and a
        // saved 18 stays.
        VorloActivityWidget::setSystemMajorVersion(view.endsWith(QLatin1String("ios16")) ? 16 : std::max(saved, 17));
        auto img = canvas(
            VorloActivityWidget::size(P::Expanded, attributes, state, at), Backdrop::Screen,
            [&](QPainter &p, const QRectF &r) { VorloActivityWidget::paintExpanded(p, r, state, at, at); });
        VorloActivityWidget::setSystemMajorVersion(saved);
        return img;
    }
    if (view == QLatin1String("island-compact")) {
        return canvas(VorloActivityWidget::size(P::Compact, attributes, state, at), Backdrop::Screen,
                      [&](QPainter &p, const QRectF &r) { VorloActivityWidget::paintCompact(p, r, state, at); });
    }
    // Only island-minimal is left at this point. A name added to viewNames without a branch of its
    // own would be drawn as this view.
    return canvas(VorloActivityWidget::size(P::Minimal, attributes, state, at), Backdrop::Screen,
                  [&](QPainter &p, const QRectF &r) { VorloActivityWidget::paintMinimal(p, r, state); });
}

} // namespace vorlo::widget
