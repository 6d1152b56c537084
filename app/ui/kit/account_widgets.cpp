/*
 * Builds the pieces the account pages share, from a page that resizes itself around its content
 * down to icons and indicators painted in code. The page helper watches its screen: a resize sets
 * new margins first and then measures the column, so the measured height fits the width left over.
 * The icon painter works on whatever painter it is given, so the same drawing serves the pixmap
 * icons and the fallback of the app tile. The spinner likewise shares one ring routine between its
 * own painting and ready-made icons, with a timer moving the angle only while the widget is shown.
 */
#include "app/ui/kit/account_widgets.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vorlo {

// ---- the page ---------------------------------------------------------------------------

AccountPage::AccountPage(QWidget *screen, const QString &accessibleName) : QObject(screen), screen_(screen)
{
    // The layout is installed on the screen itself, so the screen must not have one already. The
    // helper is a child of the screen and goes with it.
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ScrollView(accessibleName, QAccessible::Pane, screen);
    scroll_ = scroll;
    outer->addWidget(scroll);
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("PlaceholderPage")); // the scaffold background of the theme
    scroll->setWidget(page_);
    centre_ = new QHBoxLayout(page_);
    centre_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column_ = new QWidget(page_);
    column_->setMaximumWidth(kMaxColumnWidth);
    centre_->addWidget(column_);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Installed last: the filter uses the layouts and the scroll view, which all exist by now.
    screen->installEventFilter(this);
}

// Returns false in every case, so the screen still handles its own resize.
bool AccountPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == screen_ && event->type() == QEvent::Resize) {
        // The margins must be set before fit(), which reads them back to work out the column's
        // width.
        centre_->setContentsMargins(detail::TopToast::safeArea(screen_->size())
                                    + QMargins(kMargin, kMargin, kMargin, kMargin));
        fit();
    }
    return false;
}

void AccountPage::fit()
{
    // Wrapped texts need more height on a narrow window than the layout's minimum says.
    const QMargins m = centre_->contentsMargins();
    // With margins of 32 on both sides, a viewport 360 wide gives a column of 296, and one 1000
    // wide is capped at 400.
    const int columnWidth = std::min(kMaxColumnWidth, scroll_->viewport()->width() - m.left() - m.right());
    if (columnWidth < 120)
        return; // not laid out yet
    // Asks for the height at this exact width when something in the column wraps; otherwise the
    // layout's plain minimum is enough.
    const int columnHeight = layout_->hasHeightForWidth() ? layout_->heightForWidth(columnWidth)
                                                          : layout_->minimumSize().height();
    page_->setMinimumHeight(columnHeight + m.top() + m.bottom());
}

// Maps the 24-unit grid onto the box, so the line width scales too: in a box 48 wide the pen of 2
// units is drawn 4 wide. The painter's state is saved and restored, which leaves the caller's pen,
// brush and transform untouched.
void paintAccountIcon(QPainter &p, AccountIcon icon, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AccountIcon::Mail:
    // Both envelopes share their outline; the unread one adds a filled dot on the top right
    // corner.
    case AccountIcon::MarkEmailUnread: {
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 12.5), QPointF(20.5, 6.5)}));
        if (icon == AccountIcon::MarkEmailUnread) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(19.5, 5.5), 3.2, 3.2);
        }
        break;
    }
    case AccountIcon::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse. Its ends lie at y = 9 (4 plus half of 10), where the two short lines take over
        // down to the body.
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.0, 1.0);
        break;
    case AccountIcon::Eye:
    case AccountIcon::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point: with the control at y = 2
        // the lid peaks at y = 7, and the lower one at 17, leaving room for the iris of radius 3.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AccountIcon::EyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AccountIcon::Error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        // The brush is set only after the circle is drawn, so the circle stays an outline and just
        // the dot is filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.3), 0.6, 0.6);
        break;
    case AccountIcon::Person:
        p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
        // The shoulders are the upper half of an ellipse centred at y = 20; the line below closes
        // them at that height.
        p.drawArc(QRectF(4.5, 13.5, 15, 13), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
        break;
    case AccountIcon::Bolt: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF(
            {QPointF(13, 2), QPointF(5, 14), QPointF(11, 14), QPointF(10, 22), QPointF(19, 9), QPointF(13, 9)}));
        break;
    }
    }
    p.restore();
}

QIcon accountIcon(AccountIcon icon, const QColor &color, int size)
{
    // The pixmap has twice the pixels, while painting stays in logical units: size 24 gives 48 by
    // 48 pixels, drawn as a 24 by 24 box.
    const qreal dpr = 2.0;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintAccountIcon(p, icon, QRectF(0, 0, size, size), color);
    p.end();
    return QIcon(pm);
}

QAction *addFieldIcon(QLineEdit *field, const QIcon &icon)
{
    QAction *action = field->addAction(icon, QLineEdit::LeadingPosition);
    // The line edit shows the action through a button of its own, reachable only through the
    // action's associated objects. The field itself is among them too, hence the cast.
    for (QObject *o : action->associatedObjects())
        if (auto *button = qobject_cast<QAbstractButton *>(o)) {
            button->setAttribute(Qt::WA_TransparentForMouseEvents);
            button->setFocusPolicy(Qt::NoFocus);
            platform::setAccessible(button, QString(), QAccessible::Graphic);
        }
    return action;
}

// ---- text link ------------------------------------------------------------------------

TextLink::TextLink(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setTextFormat(Qt::PlainText);
    platform::setAccessible(this, QString(), QAccessible::Link); // before any text makes its interface
    // A press from assistive technology emits the same signal as mouse and keyboard, so listeners
    // need a single connection.
    platform::setAccessibleBehaviour(this, {.press = [this] { emit clicked(); }});
}

void TextLink::setLinkText(const QString &text)
{
    setAccessibleName(text);
    setText(text);
}

void TextLink::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the label does not count, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TextLink::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit clicked();
    else
        QLabel::keyPressEvent(event);
}

// ---- spinner --------------------------------------------------------------------------

SmallSpinner::SmallSpinner(int size, qreal lineWidth, QWidget *parent)
    : QWidget(parent), size_(size), lineWidth_(lineWidth)
{
    setFixedSize(size, size);
    // Clicks pass through to the control the spinner lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_.setInterval(16);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // 360 is a multiple of the step, so the angle returns exactly to 0 after 45 ticks, about
        // 720 ms a turn.
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
    });
}

void SmallSpinner::setColor(const QColor &c)
{
    color_ = c;
    update();
}

void SmallSpinner::showEvent(QShowEvent *)
{
    // With animations off (tests, the gallery) the ring holds still: a picture of it is the same
    // on every run.
    if (platform::Navigator::animationsEnabled())
        spin_.start();
}
// The angle is kept, so the ring goes on from where it stopped when shown again.
void SmallSpinner::hideEvent(QHideEvent *) { spin_.stop(); }

void SmallSpinner::paintRing(QPainter &p, const QRectF &box, qreal lineWidth, int angle, const QColor &color)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal inset = lineWidth / 2 + 0.5;
    // Positive angles run counter-clockwise in Qt, so negating the growing angle turns the ring
    // clockwise. The arc spans three quarters of the circle.
    p.drawArc(box.adjusted(inset, inset, -inset, -inset), -angle * 16, 270 * 16);
}

QIcon SmallSpinner::ringIcon(QSize iconSize, int ringSize, qreal lineWidth, int angle, const QColor &color)
{
    const qreal ratio = 2;
    QPixmap pm(iconSize * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintRing(p, QRectF((iconSize.width() - ringSize) / 2.0, (iconSize.height() - ringSize) / 2.0, ringSize, ringSize),
              lineWidth, angle, color);
    p.end();
    return QIcon(pm);
}

QColor SmallSpinner::color() const
{
    if (color_.isValid())
        return color_;
    // In a button that works, its text colour; in a disabled one (busy), the faded text
    // colour would hide the one sign that something happens: the ink, as elsewhere.
    if (auto *button = qobject_cast<const QAbstractButton *>(parentWidget()); button && button->isEnabled())
        return button->palette().color(QPalette::Active, QPalette::ButtonText);
    return AppTheme::of(this).ink;
}

void SmallSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a change of the button's state shows at the next
    // frame.
    paintRing(p, QRectF(0, 0, size_, size_), lineWidth_, angle_, color());
}

// ---- app icon -------------------------------------------------------------------------

namespace {

// The tile's picture at the size it is drawn from (twice the tile, sharp on a high-density
// screen), made once: scaling the full bundled picture at each paint kept it whole and made a
// new copy every time.
QImage tilePicture(int size)
{
    const QImage full = AppIcons::bundledPng(QStringLiteral(":/assets/icon/app_icon.png"));
    // A picture that failed to load is passed on as null, which paintEvent() takes as the sign to
    // draw the fallback.
    return full.isNull() ? full
                         : full.scaled(QSize(size, size) * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace

AppIconTile::AppIconTile(int size, QWidget *parent) : QWidget(parent), size_(size), icon_(tilePicture(size))
{
    setFixedSize(sizeHint());
}

void AppIconTile::setDark(bool dark)
{
    dark_ = dark;
    update();
}

void AppIconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Raised by 4 to leave room for the shadow, which falls downwards. For a size of 80 the widget
    // is 104 high and the tile covers 8 to 88; the widest ring ends at 98, still inside.
    const QRectF tile((width() - size_) / 2.0, (height() - size_) / 2.0 - 4, size_, size_);
    const qreal radius = size_ * 0.22;
    const ThemeData &t = AppTheme::of(dark_);
    // The soft shadow: a few widening rings of low alpha under the tile. On the black page a
    // black shadow cannot be seen, so there it is a faint light one that keeps the tile's edge.
    QColor ring = dark_ ? t.onSurface : t.shadow;
    ring.setAlphaF(dark_ ? 0.05f : 0.03f);
    // Each ring is a filled shape, so the alphas add up towards the tile, where all six overlap,
    // and fade outwards to a single layer.
    for (int i = 6; i >= 1; --i) {
        QPainterPath path;
        path.addRoundedRect(tile.adjusted(-i, -i + 4, i, i + 4), radius + i, radius + i);
        p.fillPath(path, ring);
    }
    QPainterPath clip;
    clip.addRoundedRect(tile, radius, radius);
    if (!icon_.isNull()) {
        // The clip is lifted again before the border is stroked, otherwise the outer half of that
        // line would be cut off.
        p.save();
        p.setClipPath(clip);
        p.drawImage(tile, icon_);
        p.restore();
        if (dark_)
            p.strokePath(clip, QPen(t.fieldBorder, 1));
        return;
    }
    p.fillPath(clip, t.ink);
    // The bolt takes half the tile's side and is centred: 40 across on a tile of 80.
    const qreal s = size_ * 0.5;
    paintAccountIcon(p, AccountIcon::Bolt, QRectF(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s), t.onInk);
}

} // namespace vorlo
