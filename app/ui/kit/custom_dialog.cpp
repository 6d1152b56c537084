/*
 * Shows a centred card with a title, a text or body widget and a set of actions, over a blurred
 * backdrop. The dialog widget fills the route and is itself transparent: it paints the card's
 * shadow, catches taps beside the card and places the inner panel, which paints the surface. Text
 * and body sit in a scrolling column, the actions in a fixed bar below. The panel is in no layout
 * of the dialog, so its size is worked out by hand whenever the window, the styles or the contents
 * change.
 */
#include "app/ui/kit/custom_dialog.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/backdrop_blur.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScrollArea>
#include <QTimer>

namespace vorlo {

namespace {

// Shared by the panel's outline, its mask and its shadow, which must keep the same corners to line
// up.
constexpr int kRadius = 28;
constexpr int kSideMargin = 24;
constexpr int kEndMargin = 32;
constexpr int kShadowBlur = 24;
constexpr int kShadowDown = 12;

// The panel: surface at 98 %, thin border, clipped to its rounded shape.
class Panel : public QWidget {
public:
    explicit Panel(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("CustomDialogPanel")); }
    // Set by the dialog's applyTheme, so that the panel paints in the theme found at the dialog's
    // place.
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(dark);
        const QColor surface = AppTheme::fade(t.elevated, 0.98f);
        const QColor border = AppTheme::fade(t.ink, 0.12f);
        // Half a pixel inwards puts the one pixel border on pixel centres; on the bare edge, half
        // of it would fall outside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border, 1));
        p.setBrush(surface);
        p.drawRoundedRect(r, kRadius, kRadius);
    }
    void resizeEvent(QResizeEvent *) override
    {
        // The mask clips the child widgets as well, so scrolled content cannot show in the rounded
        // corners. It is in widget coordinates and has to be rebuilt for each new size.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

CustomDialog::CustomDialog(const QString &title, const QString &content, const QList<QWidget *> &actions,
                           QWidget *parent)
    : QWidget(parent), actions_(actions)
{
    setObjectName(QStringLiteral("CustomDialog"));
    platform::setAccessible(this, title, QAccessible::Dialog, content);
    panel_ = new Panel(this);
    auto *panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    scroll_ = new ScrollView(title, QAccessible::Pane, panel_);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    // The stretch gives the scroll area what height is left after the actions bar, so a lack of
    // space is taken from the scrolling part.
    panelLayout->addWidget(scroll_, 1);

    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(column_);
    col->setContentsMargins(kSideMargin, kEndMargin, kSideMargin, 0);
    col->setSpacing(0);

    title_ = new QLabel(title, column_);
    title_->setObjectName(QStringLiteral("CustomDialogTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont tf = AppTheme::font(20, QFont::Bold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_->setFont(tf);
    col->addWidget(title_);
    col->addSpacing(12);

    content_ = new QLabel(column_);
    content_->setObjectName(QStringLiteral("CustomDialogContent"));
    AppTheme::setRole(content_, StyleRole::DialogBody);
    content_->setTextFormat(Qt::RichText);
    // Escaping comes before the line breaks are put in; the other way round the br tags would be
    // escaped too. "a<b", a newline and "c" become "a&lt;b<br>c".
    content_->setText(QStringLiteral("<div style=\"line-height:140%;\">%1</div>")
                          .arg(content.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    content_->setAlignment(Qt::AlignCenter);
    content_->setWordWrap(true);
    content_->setFont(AppTheme::font(15));
    platform::setAccessible(content_, content.isEmpty() ? title : content, QAccessible::StaticText);
    col->addWidget(content_);
    col->addSpacing(24);
    // Hidden rather than left out, because the constructor that takes a body widget uses this
    // label to find its place.
    content_->setVisible(!content.isEmpty());

    // One or two actions side by side in equal shares; three or more stacked. They stay under
    // the content, which scrolls above them when the window is too low for all of it: the way
    // on or out is always in sight.
    actionsBar_ = new QWidget(panel_);
    actionsBar_->setObjectName(QStringLiteral("CustomDialogActions"));
    actionsBar_->setAutoFillBackground(false);
    actionsBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QBoxLayout *row = actionsStacked() ? static_cast<QBoxLayout *>(new QVBoxLayout(actionsBar_))
                                       : static_cast<QBoxLayout *>(new QHBoxLayout(actionsBar_));
    row->setContentsMargins(kSideMargin, 0, kSideMargin, kEndMargin);
    row->setSpacing(12);
    for (QWidget *a : actions_) {
        // The dialog takes the actions over as children, so they are deleted along with it.
        a->setParent(actionsBar_);
        // Ignoring the width hints makes the equal stretch decide alone, so a long text does not
        // win a wider button.
        a->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(a, 1);
    }
    panelLayout->addWidget(actionsBar_);
    scroll_->setWidget(column_);
    // Both are watched for layout requests, the sign that a label, the body or a button changed
    // its size needs.
    column_->installEventFilter(this);
    actionsBar_->installEventFilter(this);
}

CustomDialog::CustomDialog(const QString &title, QWidget *body, const QList<QWidget *> &actions, QWidget *parent)
    : CustomDialog(title, QString(), actions, parent)
{
    auto *col = static_cast<QVBoxLayout *>(column_->layout());
    body->setParent(column_);
    // The column holds the title, a gap, the text and a closing gap, so the text is item 2 and the
    // body becomes item 3, ahead of the closing gap. The body must not be null.
    col->insertWidget(col->indexOf(content_) + 1, body);
}

platform::DialogOptions CustomDialog::options(const QString &name, bool barrierDismissible)
{
    platform::DialogOptions options;
    options.name = name;
    options.barrierDismissible = barrierDismissible;
    options.fullScreen = true;
    options.transparentBackground = true;
    options.backdropBlur = kBackdropBlur;
    return options;
}

// Takes over the dialog. Without a navigator it is deleted and an already finished future with an
// empty result is returned, so a caller waiting on it still goes on.
QFuture<std::any> CustomDialog::show(platform::Navigator *nav, CustomDialog *dialog, bool barrierDismissible)
{
    if (!nav) {
        delete dialog;
        QPromise<std::any> none;
        none.start();
        none.addResult(std::any{});
        none.finish();
        return none.future();
    }
    // The dialog covers the barrier and so has to handle taps beside the panel itself; it needs
    // the setting as well as the route.
    dialog->dismissible_ = barrierDismissible;
    return nav->showDialog(dialog, options(QStringLiteral("CustomDialog"), barrierDismissible));
}

// The button has no parent until it is handed to a dialog as an action; before that the caller
// owns it.
QPushButton *CustomDialog::actionButton(const QString &text, ActionStyle style)
{
    auto *b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    switch (style) {
    case ActionStyle::Filled:
        break;
    case ActionStyle::Text:
        AppTheme::setRole(b, StyleRole::TextButton);
        break;
    case ActionStyle::Muted:
        AppTheme::setRole(b, StyleRole::MutedTextButton);
        break;
    case ActionStyle::Danger:
        AppTheme::setRole(b, StyleRole::DangerTextButton);
        break;
    case ActionStyle::DangerFilled:
        AppTheme::setRole(b, StyleRole::DangerButton);
        break;
    }
    return b;
}

// Hands the result to the navigator with the route's removal. Outside a navigator nothing happens.
void CustomDialog::close(std::any result)
{
    if (auto *nav = platform::Navigator::of(this))
        nav->popRoute(this, std::move(result));
}

bool CustomDialog::event(QEvent *e)
{
    // The theme is looked up from the widget's place, so a new parent can change it just as a new
    // palette can.
    if (e->type() == QEvent::Polish || e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange)
        applyTheme();
    if (e->type() == QEvent::Show || e->type() == QEvent::StyleChange)
        QTimer::singleShot(0, this, [this] { placePanel(); }); // once fonts and styles apply
    return QWidget::event(e);
}

bool CustomDialog::eventFilter(QObject *watched, QEvent *e)
{
    // The filter runs before the watched widget gets the event, so measuring waits for the next
    // turn of the event loop. It passes false because invalidating a layout posts another layout
    // request, which would come back here without end.
    if ((watched == column_ || watched == actionsBar_) && e->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { placePanel(false); });
    return QWidget::eventFilter(watched, e);
}

void CustomDialog::applyTheme()
{
    dark_ = AppTheme::isDarkAt(this);
    static_cast<Panel *>(panel_)->dark = dark_;
    panel_->update();
    update();
}

void CustomDialog::resizeEvent(QResizeEvent *) { placePanel(); }

// Sizes and centres the panel. With 420 needed by the column and 80 by the actions but 400
// available, the panel is 400 high, the bar keeps its 80 and the column scrolls in the remaining
// 320. The lower bounds of 0 cover a window smaller than its insets.
void CustomDialog::placePanel(bool remeasure)
{
    const int w = std::max(0, std::min(kMaxWidth, width() - 2 * kInset));
    // The width is fixed before measuring, since the height of wrapped text depends on it.
    column_->setFixedWidth(w);
    column_->ensurePolished();
    // Style sheet fonts apply on polishing; a child not yet polished would be measured with the
    // wrong font.
    for (QWidget *child : column_->findChildren<QWidget *>())
        child->ensurePolished();
    const auto heightAt = [w, remeasure](QLayout *layout) {
        if (remeasure)
            layout->invalidate();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    };
    const int needed = heightAt(column_->layout()) + heightAt(actionsBar_->layout());
    const int h = std::max(0, std::min(needed, height() - 2 * kInset));
    panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w,
                        h); // a taller column scrolls, with the phone indicator
}

void CustomDialog::paintEvent(QPaintEvent *)
{
    // The panel's soft shadow: black at 25 %, 24 blur, 12 down.
    const QRect r = panel_->geometry();
    if (r.isEmpty())
        return;
    // Blurring is costly, so the shadow image is kept and made anew for another panel size; a mere
    // move reuses it.
    if (shadowFor_ != r.size()) {
        // Room for the blur to run out on each side: a 300 x 200 panel gets an image of 396 x 296.
        const int pad = kShadowBlur * 2;
        QImage shape(r.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 64));
        sp.drawRoundedRect(QRectF(pad, pad, r.width(), r.height()), kRadius, kRadius);
        sp.end();
        shadow_ = platform::gaussianBlur(shape, kShadowBlur / 2.0);
        shadowFor_ = r.size();
    }
    QPainter p(this);
    const int pad = kShadowBlur * 2;
    // For a panel at 100, 100 the image goes to 52, 64, and the shape inside it, 48 in from each
    // edge, lands at 100, 112: straight below by 12.
    p.drawImage(r.topLeft() - QPoint(pad, pad - kShadowDown), shadow_);
}

void CustomDialog::mousePressEvent(QMouseEvent *e)
{
    // Presses that the panel's children leave unhandled travel up to here too, hence the check of
    // the position.
    pressedOutside_ = e->button() == Qt::LeftButton && !panel_->geometry().contains(e->position().toPoint());
    e->accept();
}

void CustomDialog::mouseReleaseEvent(QMouseEvent *e)
{
    // Press and release must both be outside, so dragging out of the panel, for instance while
    // selecting text, does not close the dialog.
    const bool tapped = pressedOutside_ && !panel_->geometry().contains(e->position().toPoint());
    pressedOutside_ = false;
    e->accept();
    if (tapped && dismissible_)
        close();
}

} // namespace vorlo
