/*
 * Queues snack bar requests and shows them one after another. showSnackBar() appends a request;
 * showNext() turns the front one into a SnackBar, fades it in and starts the hide timer once the
 * fade is over. The timer, the action and the close mark lead to hideCurrentSnackBar(), which
 * fades the bar out and then calls showNext() again. current_ and bar_ stand for the bar on
 * screen, leavingBar_ for one still fading out, and showNext() does nothing while current_ or
 * leavingBar_ is set. With Navigator animations off, the fades are skipped and the next bar
 * follows within the same call.
 */
#include "platform/kit/message_host.h"

#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"
#include "platform/kit/safe_area.h"

#include <QAbstractButton>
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

// A bar's action or close mark: its text painted in its own colour, so no style sheet of the
// page beneath can recolour it.
class BarButton : public QAbstractButton {
public:
    BarButton(const QString &text, const QColor &color, QWidget *parent) : QAbstractButton(parent), color_(color)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // Leaves 8 px on either side of the text and keeps the button at least 32 px high: a font
        // 20 px high gives 28, so 32 is used.
        return {fm.horizontalAdvance(text()) + 16, std::max(32, fm.height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse() || hasFocus()) {
            QColor veil = color_;
            veil.setAlphaF(isDown() ? 0.24f : 0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(veil);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setPen(color_);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor color_;
};

// The bar only draws and lays itself out; showNext() connects its buttons. action() and
// closeMark() are null when the options ask for no such button.
class SnackBar : public QWidget {
public:
    SnackBar(const QString &text, const QColor &background, const SnackBarOptions &options, QWidget *parent)
        : QWidget(parent), background_(background), floating_(options.floating)
    {
        setObjectName(QStringLiteral("snackBar"));
        // A screen reader reads the message as it appears, as it reads a toast, without the
        // focus going there: a failed send or a reset mail sent is heard, not only seen.
        setAccessible(this, text, QAccessible::Notification);
        auto *row = new QHBoxLayout(this);
        // An action button brings 8 px of its own beside its text, so a right margin of 8 still
        // puts the text 16 px from the edge.
        row->setContentsMargins(16, 14, options.actionLabel.isEmpty() ? 16 : 8, 14);
        row->setSpacing(8);
        // A custom view replaces the text, the action and the close mark alike. A persistent bar
        // of this kind therefore has no button of the host's to close it.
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
        // Message text that happens to look like markup is shown as it is written.
        label_->setTextFormat(Qt::PlainText);
        QFont f = label_->font();
        f.setPixelSize(14);
        label_->setFont(f);
        QPalette pal = label_->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label_->setPalette(pal);
        row->addWidget(label_, 1);
        if (!options.actionLabel.isEmpty()) {
            action_ = new BarButton(options.actionLabel,
                                    options.actionColor.isValid() ? options.actionColor : QColor(Qt::white), this);
            action_->setObjectName(QStringLiteral("snackBarAction"));
            row->addWidget(action_, 0, Qt::AlignVCenter);
        }
        if (options.persistent) {
            close_ = new BarButton(QStringLiteral("\u2715"), Qt::white, this);
            close_->setObjectName(QStringLiteral("snackBarClose"));
            // Gives a screen reader a word in place of the bare cross.
            close_->setAccessibleName(QStringLiteral("Dismiss"));
            row->addWidget(close_, 0, Qt::AlignVCenter);
        }
    }

    QAbstractButton *action() const { return action_; }
    QAbstractButton *closeMark() const { return close_; }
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
    QAbstractButton *action_ = nullptr;
    QAbstractButton *close_ = nullptr;
};

// Animates the widget's opacity and then runs done. With animations off, done runs before this
// function returns, so callers must have their state in order before calling.
void fade(QWidget *w, double from, double to, std::function<void()> done)
{
    if (!Navigator::animationsEnabled()) {
        if (done)
            done();
        return;
    }
    // The widget takes ownership of the effect and deletes any earlier one. The effect is also the
    // context of the connection below, so value changes stop reaching it once it is deleted.
    auto *effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(from);
    w->setGraphicsEffect(effect);
    auto *a = new QVariantAnimation(w);
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(kFadeMs);
    a->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(a, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
    QPointer<QWidget> guard(w);
    QObject::connect(a, &QVariantAnimation::finished, w, [guard, done = std::move(done)] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
        // Comes last, because done may discard the widget.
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
    // An owner dying among our children (a page in the navigator) finds no host to call.
    for (const auto &c : ownerConnections_)
        disconnect(c);
    hideTimer_->stop();
}

void MessageHost::setBody(QWidget *body)
{
    if (body_ == body)
        return;
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = body;
    // Null for any other kind of body. This decides where bars are inserted, which area they are
    // measured against and who reports its resizing.
    navigator_ = qobject_cast<Navigator *>(body);
    if (!body)
        return;
    body->setParent(this);
    body->setGeometry(rect());
    keepFillingParent(body);
    body->show();
    if (navigator_)
        connect(navigator_->messageLayer(), &OverlayLayer::areaResized, this, [this] { placeBar(); });
    // The new body was just made a child and would otherwise cover a bar drawn directly in the
    // host.
    if (bar_)
        bar_->raise();
}

void MessageHost::setBottomInset(int px)
{
    bottomInset_ = std::max(0, px);
    placeBar();
}

void MessageHost::showSnackBar(const QString &text, int durationMs, SnackBarOptions options)
{
    // Taken before options is moved into the queue. The QPointer inside options is already null
    // when destroyed is emitted, so ownerGone() needs this plain address to find the owner's
    // requests.
    const QObject *owner = options.owner.data();
    if (owner)
        ownerConnections_.push_back(
            connect(owner, &QObject::destroyed, this, [this](QObject *gone) { ownerGone(gone); }));
    // Any negative duration is stored as kPersistent, so later code has one value to compare with.
    queue_.push_back({text, durationMs < 0 ? kPersistent : durationMs, std::move(options), owner});
    if (!current_ && !leavingBar_)
        showNext();
}

void MessageHost::showNext()
{
    // Callers need not check first: a bar on screen, one still fading out or an empty queue makes
    // this a no-op.
    if (current_ || leavingBar_ || queue_.empty())
        return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    const QColor bg = current_->options.background.isValid() ? current_->options.background : defaultBackground_;
    auto *bar = new SnackBar(current_->text, bg, current_->options, nullptr);
    bar_ = bar;
    if (QAbstractButton *action = bar->action()) {
        // Copied out of current_, because the callback may itself hide this bar and so reset
        // current_.
        auto onAction = current_->options.onAction;
        QPointer<MessageHost> self(this);
        connect(action, &QAbstractButton::clicked, this, [self, onAction, bar] {
            if (onAction)
                onAction();
            // The callback may have destroyed the host, or closed this bar and brought up another.
            // Without both checks the press could close a bar the user has not acted on.
            if (self && self->bar_ == bar)
                self->hideCurrentSnackBar();
        });
    }
    if (QAbstractButton *close = bar->closeMark()) {
        QPointer<MessageHost> self(this);
        connect(close, &QAbstractButton::clicked, this, [self, bar] {
            if (self && self->bar_ == bar)
                self->hideCurrentSnackBar();
        });
    }
    if (navigator_) {
        (current_->options.aboveRoutes ? navigator_->overlay() : navigator_->messageLayer())->insert(bar);
    } else {
        bar->setParent(this);
        bar->show();
        bar->raise();
    }
    placeBar();
    const QString text = current_->text;
    const int duration = current_->durationMs;
    // Either way of asking for persistence is enough. With the option set and a duration of 4000,
    // the bar stays while currentDurationMs() still reports 4000.
    const bool persistent = current_->options.persistent || duration == kPersistent;
    QPointer<QWidget> guard(bar);
    fade(bar, 0.0, 1.0, [this, guard, duration, persistent] {
        // A bar hidden during its entrance must not start the timer for its successor. With
        // animations on, a 4000 ms bar begins to leave about 4250 ms after it appeared.
        if (guard && bar_ == guard && !persistent)
            hideTimer_->start(duration);
    });
    emit snackBarShown(text);
}

void MessageHost::hideCurrentSnackBar()
{
    if (!current_)
        return;
    hideTimer_->stop();
    const QString text = current_->text;
    // The request is dropped before the fade, so hasSnackBar() is already false while the bar is
    // still visible. leavingBar_ is what holds the next one back during that time.
    current_.reset();
    QWidget *bar = bar_;
    bar_ = nullptr;
    if (bar && Navigator::animationsEnabled()) {
        leavingBar_ = bar;
        QPointer<QWidget> guard(bar);
        fade(bar, 1.0, 0.0, [this, guard] {
            // removeCurrentSnackBar() may have discarded this bar during the fade, and then the
            // queue has already moved on.
            if (guard && leavingBar_ == guard) {
                // Must be cleared before showNext(), which returns at once while it is set.
                leavingBar_ = nullptr;
                discardBar(guard);
                showNext();
            }
        });
    } else {
        discardBar(bar);
    }
    emit snackBarClosed(text);
    // Without an animation the next bar follows here; with one, the end of the fade brings it. If
    // a slot of snackBarClosed has already shown a bar, showNext() leaves it alone.
    if (!leavingBar_)
        showNext();
}

void MessageHost::removeCurrentSnackBar()
{
    // Only the widget is left to clear up: hideCurrentSnackBar() emitted snackBarClosed for this
    // bar when its fade began.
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

void MessageHost::ownerGone(const QObject *owner)
{
    // The queue is purged first, because removeCurrentSnackBar() shows the next request, which
    // could belong to the same owner. Requests without an owner hold null and do not match.
    std::erase_if(queue_, [owner](const Request &r) { return r.owner == owner; });
    if (current_ && current_->owner == owner)
        removeCurrentSnackBar();
}

void MessageHost::clearSnackBars()
{
    // Emptied first, or hiding the bar would bring up the next one.
    queue_.clear();
    hideCurrentSnackBar();
}

void MessageHost::discardBar(QWidget *bar)
{
    if (!bar)
        return;
    // The bar does not record which layer it was inserted into, so both are asked. One that is in
    // neither is a child of the host and is deleted below.
    for (OverlayLayer *layer :
         {navigator_ ? navigator_->messageLayer() : nullptr, navigator_ ? navigator_->overlay() : nullptr})
        if (layer && layer->contains(bar)) {
            layer->remove(bar);
            return;
        }
    bar->hide();
    bar->deleteLater();
}

QWidget *MessageHost::barArea() const
{
    if (navigator_)
        return navigator_;
    return const_cast<MessageHost *>(this);
}

void MessageHost::placeBar()
{
    // A bar that is fading out is placed too, so it keeps its position when the area changes
    // during the fade.
    for (QWidget *bar : {bar_.data(), leavingBar_.data()}) {
        // Sound because both pointers are only ever set to a SnackBar made in showNext().
        auto *snack = static_cast<SnackBar *>(bar);
        if (!snack)
            continue;
        const QRect area = barArea()->rect();
        const int margin = snack->floating() ? kMargin : 0;
        // A floating bar stands above the page's bottom bar, or at least above the home
        // indicator, and clear of the sensor housing of a phone on its side; a fixed one runs
        // to the edge.
        const QMargins safe = safeAreaInsets(window() ? window()->size() : size());
        const int left = snack->floating() ? std::max(margin, safe.left()) : 0;
        const int right = snack->floating() ? std::max(margin, safe.right()) : 0;
        const int w = std::max(0, area.width() - left - right);
        // The text wraps, so a narrower bar may need more lines and grow taller.
        const int h = snack->hasHeightForWidth() ? snack->heightForWidth(w) : snack->sizeHint().height();
        // The larger of the two counts, not their sum: an inset of 56 over a safe area of 34 keeps
        // 56 free.
        const int below = snack->floating() ? std::max(bottomInset_, safe.bottom()) : bottomInset_;
        // QRect::bottom() is the last row inside, hence the + 1. In a 400 x 800 area at the
        // origin, a floating bar 48 px high with 56 px kept free and no side insets gets y = 800 -
        // 16 - 56 - 48 = 680 and a width of 368.
        snack->setGeometry(area.left() + left, area.bottom() + 1 - margin - below - h, w, h);
    }
}

void MessageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With a navigator, the message layer's areaResized signal, connected in setBody(), does this
    // instead.
    if (!navigator_)
        placeBar();
}

} // namespace vorlo::platform
