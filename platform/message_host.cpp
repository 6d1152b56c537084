/*
 * Shows queued snack bars one at a time over a body widget. showSnackBar appends to the queue and
 * showNext takes the front entry once neither a current nor a leaving bar is left. A bar fades in,
 * waits for the hide timer or its action button, then fades out, and the end of that fade calls
 * showNext again. If the body is a Navigator, bars live in its message layer; otherwise they are
 * children of the host.
 */
#include "platform/message_host.h"

#include "platform/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

namespace vorlo::platform {

MessengerKey rootScaffoldMessengerKey;

namespace {

constexpr int kRadius = 12;
constexpr int kFadeMs = 250;

class SnackBar : public QWidget {
public:
    // Custom content replaces both text and action: label_ and action_ stay null, so showNext
    // connects no button.
    SnackBar(const QString &text, const QColor &background, const SnackBarOptions &options, QWidget *parent)
        : QWidget(parent), background_(background), floating_(options.floating)
    {
        setObjectName(QStringLiteral("snackBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, options.actionLabel.isEmpty() ? 16 : 8, 14);
        row->setSpacing(8);
        if (options.content) {
            row->setContentsMargins(0, 0, 0, 0);
            if (QWidget *content = options.content()) {
                content->setParent(this);
                row->addWidget(content, 0, Qt::AlignCenter);
            }
            return;
        }
        label_ = new QLabel(text, this);
        label_->setObjectName(QStringLiteral("snackBarText"));
        label_->setWordWrap(true);
        // Markup characters in a message appear literally.
        label_->setTextFormat(Qt::PlainText);
        QFont f = label_->font();
        f.setPixelSize(14);
        label_->setFont(f);
        QPalette pal = label_->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label_->setPalette(pal);
        row->addWidget(label_, 1);
        if (!options.actionLabel.isEmpty()) {
            action_ = new QPushButton(options.actionLabel, this);
            action_->setObjectName(QStringLiteral("snackBarAction"));
            action_->setFlat(true);
            action_->setCursor(Qt::PointingHandCursor);
            // The app's style sheet draws the role; the colour travels in the palette.
            action_->setProperty("vorloRole", QStringLiteral("snackBarAction"));
            QPalette ap = action_->palette();
            ap.setColor(QPalette::ButtonText, options.actionColor.isValid() ? options.actionColor : QColor(Qt::white));
            action_->setPalette(ap);
            QFont af = action_->font();
            af.setPixelSize(14);
            af.setWeight(QFont::DemiBold);
            action_->setFont(af);
            row->addWidget(action_, 0, Qt::AlignVCenter);
        }
    }

    QPushButton *action() const { return action_; }
    bool floating() const { return floating_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (background_.alpha() == 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(background_);
        if (floating_)
            p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
        else
            p.drawRect(rect());
    }
    // The bar is solid: presses on it never reach the page beneath.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }

private:
    QColor background_;
    bool floating_;
    QLabel *label_ = nullptr;
    QPushButton *action_ = nullptr;
};

// With animations off, done runs before fade returns, so callers must have their state ready
// first. Otherwise it runs when the animation finishes, and not at all if the widget is destroyed
// earlier, because the animation is its child.
void fade(QWidget *w, double from, double to, std::function<void()> done)
{
    if (!Navigator::animationsEnabled()) {
        if (done)
            done();
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(from);
    w->setGraphicsEffect(effect);
    auto *a = new QVariantAnimation(w);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(kFadeMs);
    a->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is the receiver, so these updates stop when the widget's effect is replaced,
    // which deletes it.
    QObject::connect(a, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
    QPointer<QWidget> guard(w);
    QObject::connect(a, &QVariantAnimation::finished, w, [guard, done] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
        if (done)
            done();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

MessageHost::MessageHost(QWidget *parent) : QWidget(parent), hideTimer_(new QTimer(this))
{
    keepFillingParent(this);
    hideTimer_->setObjectName(QStringLiteral("snackBarHideTimer"));
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &MessageHost::hideCurrentSnackBar);
}

MessageHost::~MessageHost()
{
    hideTimer_->stop();
}

// Takes over the body and schedules the previous one for deletion. Null leaves the host without a
// navigator, so later bars become its own children.
void MessageHost::setBody(QWidget *body)
{
    if (body_ == body)
        return;
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = body;
    navigator_ = qobject_cast<Navigator *>(body);
    if (!body)
        return;
    body->setParent(this);
    body->setGeometry(rect());
    keepFillingParent(body);
    body->show();
    // The host's resizeEvent leaves placement alone when there is a navigator; the layer's own
    // resize signal does it instead.
    if (navigator_)
        connect(navigator_->messageLayer(), &OverlayLayer::areaResized, this, [this] { placeBar(); });
    if (bar_)
        bar_->raise();
}

void MessageHost::setBottomInset(int px)
{
    bottomInset_ = std::max(0, px);
    placeBar();
}

// Any negative duration keeps the bar up until it is hidden explicitly.
void MessageHost::showSnackBar(const QString &text, int durationMs, SnackBarOptions options)
{
    queue_.push_back({text, durationMs < 0 ? kPersistent : durationMs, std::move(options)});
    if (!current_ && !leavingBar_)
        showNext();
}

void MessageHost::showNext()
{
    if (current_ || leavingBar_ || queue_.empty())
        return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    const QColor bg = current_->options.background.isValid() ? current_->options.background : defaultBackground_;
    auto *bar = new SnackBar(current_->text, bg, current_->options, nullptr);
    bar_ = bar;
    if (QPushButton *action = bar->action()) {
        auto onAction = current_->options.onAction;
        QPointer<MessageHost> self(this);
        // The action may destroy the host, or hide this bar and bring up the next. Both are
        // checked afterwards, so that only the bar that was clicked gets hidden.
        connect(action, &QPushButton::clicked, this, [self, onAction, bar] {
            if (onAction)
                onAction();
            if (self && self->bar_ == bar)
                self->hideCurrentSnackBar();
        });
    }
    if (navigator_) {
        navigator_->messageLayer()->insert(bar);
    } else {
        bar->setParent(this);
        bar->show();
        bar->raise();
    }
    placeBar();
    // Copied because a listener of snackBarShown may hide the bar and so reset current_ while the
    // text is still in use.
    const QString text = current_->text;
    const int duration = current_->durationMs;
    QPointer<QWidget> guard(bar);
    // The duration counts from the end of the fade-in: 1500 ms means the fade-out starts after
    // about 1750 ms. A bar hidden during its fade-in is no longer bar_ and must not start the
    // timer for its successor.
    fade(bar, 0.0, 1.0, [this, guard, duration] {
        if (guard && bar_ == guard && duration != kPersistent)
            hideTimer_->start(duration);
    });
    emit snackBarShown(text);
}

// current_ is cleared at once, while leavingBar_ keeps the place taken until the fade-out ends.
// snackBarClosed is therefore emitted as the fade begins, not when the bar is gone.
void MessageHost::hideCurrentSnackBar()
{
    if (!current_)
        return;
    hideTimer_->stop();
    const QString text = current_->text;
    current_.reset();
    QWidget *bar = bar_;
    bar_ = nullptr;
    if (bar && Navigator::animationsEnabled()) {
        leavingBar_ = bar;
        QPointer<QWidget> guard(bar);
        fade(bar, 1.0, 0.0, [this, guard] {
            if (guard && leavingBar_ == guard) {
                leavingBar_ = nullptr;
                discardBar(guard);
                showNext();
            }
        });
    } else {
        discardBar(bar);
    }
    emit snackBarClosed(text);
    // Reached without a fade. If a listener of snackBarClosed has already shown another message,
    // showNext sees current_ set and does nothing.
    if (!leavingBar_)
        showNext();
}

// Drops the visible bar, and one still fading out, without animation. Only the current one is
// reported here, as hideCurrentSnackBar already announced the leaving one.
void MessageHost::removeCurrentSnackBar()
{
    if (leavingBar_) {
        discardBar(leavingBar_);
        leavingBar_ = nullptr;
    }
    if (current_) {
        hideTimer_->stop();
        const QString text = current_->text;
        current_.reset();
        discardBar(bar_);
        bar_ = nullptr;
        emit snackBarClosed(text);
    }
    showNext();
}

void MessageHost::clearSnackBars()
{
    // Emptied first, or hiding the current bar would bring up the next waiting message.
    queue_.clear();
    hideCurrentSnackBar();
}

void MessageHost::discardBar(QWidget *bar)
{
    if (!bar)
        return;
    if (navigator_ && navigator_->messageLayer()->contains(bar)) {
        navigator_->messageLayer()->remove(bar);
        return;
    }
    bar->hide();
    // Deferred, because this can run inside a click on the bar's own button or the end of its own
    // fade.
    bar->deleteLater();
}

QWidget *MessageHost::barArea() const
{
    if (navigator_)
        return navigator_;
    return const_cast<MessageHost *>(this);
}

// Places the leaving bar too, so it follows a resize while it fades. The cast relies on showNext
// being the source of both pointers.
void MessageHost::placeBar()
{
    for (QWidget *bar : {bar_.data(), leavingBar_.data()}) {
        auto *snack = static_cast<SnackBar *>(bar);
        if (!snack)
            continue;
        const QRect area = barArea()->rect();
        const int margin = snack->floating() ? kMargin : 0;
        const int w = std::max(0, area.width() - 2 * margin);
        // Wrapped text makes the height depend on the width, so the width is fixed first.
        const int h = snack->hasHeightForWidth() ? snack->heightForWidth(w) : snack->sizeHint().height();
        // QRect::bottom() is the last row inside, hence the + 1. In an area 800 high, a
        // non-floating bar 48 high with an inset of 50 gets top 799 + 1 - 0 - 50 - 48 = 702 and
        // ends 50 above the edge.
        snack->setGeometry(area.left() + margin, area.bottom() + 1 - margin - bottomInset_ - h, w, h);
    }
}

void MessageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!navigator_)
        placeBar();
}

} // namespace vorlo::platform
