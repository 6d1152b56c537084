/*
 * Places the children of a page's top bar by hand, without a QLayout: arrange() sets their
 * geometry and restyle() draws the icons. Changes to the actions, controls, field or ink end in
 * one or both of these, and the event handlers run them again when the size, a control's
 * visibility or the theme changes. Once setField() has stored a field, arrange() takes a separate
 * branch and buttonSize() gives a smaller button. A click on the leading button only emits back();
 * closing is left to the page.
 */
#include "app/ui/kit/page_bar.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace vorlo {

namespace {

constexpr int kLeadingInset = 4;
constexpr int kTrailingInset = 8;
constexpr int kControlInset = 16; // a control without an icon button's own padding
constexpr int kControlGap = 8;

QToolButton *barButton(QWidget *parent, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(PageBar::kButtonSize, PageBar::kButtonSize);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

PageBar::PageBar(QWidget *parent, Leading leading) : QWidget(parent), kind_(leading)
{
    setObjectName(QStringLiteral("pageBar"));
    setFixedHeight(kHeight);
    if (kind_ != Leading::None) {
        leading_ = barButton(this, kind_ == Leading::Back ? QStringLiteral("back") : QStringLiteral("close"));
        connect(leading_, &QToolButton::clicked, this, &PageBar::back);
    }
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    setLanguage(QString());
    restyle();
}

void PageBar::setTitle(const QString &title, const QFont &font)
{
    title_->setText(title);
    title_->setFont(font);
    title_->setAccessibleName(title);
}

void PageBar::setLanguage(const QString &languageCode)
{
    if (!leading_)
        return;
    leading_->setAccessibleName(
        AppStrings::get(kind_ == Leading::Back ? QStringLiteral("nav_back") : QStringLiteral("nav_close"),
                        AppStrings::shownLanguage(languageCode)));
}

void PageBar::setField(QWidget *field)
{
    // Stored before anything else because buttonSize() and arrange() choose their mode by it.
    field_ = field;
    field_->setParent(this);
    title_->hide();
    // The bar takes the height the field has now, so the field needs its final height before this
    // call.
    setFixedHeight(field_->height());
    if (leading_)
        leading_->setFixedSize(buttonSize(), buttonSize());
    for (const auto &action : std::as_const(actions_))
        action.first->setFixedSize(buttonSize(), buttonSize());
    arrange();
    // Reparenting into a visible bar hides a widget, so the field is shown explicitly.
    field_->show();
}

QToolButton *PageBar::addAction(const QString &objectName, AppIcon icon)
{
    auto *b = barButton(this, objectName);
    b->setFixedSize(buttonSize(), buttonSize());
    actions_.append({b, icon});
    restyle();
    arrange();
    return b;
}

void PageBar::addTrailing(QWidget *control)
{
    control->setParent(this);
    // Lets eventFilter() see the control being shown or hidden, which opens or closes its place in
    // the row.
    control->installEventFilter(this);
    trailing_.append(control);
    arrange();
}

void PageBar::setInk(const std::optional<QColor> &ink)
{
    if (ink_ == ink)
        return;
    ink_ = ink;
    restyle();
}

bool PageBar::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
        arrange();
    return QWidget::eventFilter(watched, e);
}

void PageBar::resizeEvent(QResizeEvent *) { arrange(); }

void PageBar::arrange()
{
    if (field_) {
        const int size = buttonSize();
        const int y = (height() - size) / 2;
        int left = 0;
        if (leading_) {
            leading_->move(left, y);
            left += size + kFieldRowSpacing;
        }
        // Walked from the last action, so the newest sits at the right end. A 400 wide bar with a
        // leading button and one action leaves the field 52 to 348.
        int right = width();
        for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
            right -= size;
            it->first->move(right, y);
        }
        if (!actions_.isEmpty())
            right -= kFieldRowSpacing;
        const int h = std::min(height(), field_->height());
        field_->setGeometry(left, (height() - h) / 2, std::max(0, right - left), h);
        return;
    }
    const int y = (height() - kButtonSize) / 2;
    int left = kLeadingInset;
    if (leading_) {
        leading_->move(left, y);
        left += kButtonSize;
    }
    int right = width();
    bool controls = false;
    for (auto it = trailing_.crbegin(); it != trailing_.crend(); ++it) {
        QWidget *control = *it;
        // isHidden() tells only of a control hidden itself, so controls still get their place
        // while the bar is not yet on screen.
        if (control->isHidden())
            continue;
        right -= controls ? kControlGap : kControlInset;
        // A long label may take at most a third of the bar, which keeps room for the title.
        const QSize size = control->sizeHint().boundedTo(QSize(width() / 3, height()));
        control->setGeometry(right - size.width(), (height() - size.height()) / 2, size.width(), size.height());
        right -= size.width();
        controls = true;
    }
    right -= controls ? (actions_.isEmpty() ? 0 : kControlGap) : kTrailingInset;
    for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
        right -= kButtonSize;
        it->first->move(right, y);
    }
    // Centred on the bar, clear of the controls on both sides.
    const bool trailing = controls || !actions_.isEmpty();
    // The wider side's inset is used on both sides, which keeps the title centred. At width 400
    // with a leading button, left is 52; one action puts right at 344, so the inset is 56. Without
    // the action right is 392, and the added 4 gives 56 again, so the title does not shift.
    const int inset = std::max(left, width() - right) + (trailing ? 0 : kLeadingInset);
    title_->setGeometry(inset, 0, std::max(0, width() - 2 * inset), height());
}

bool PageBar::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // With no layout on the bar, Qt posts this event to it when a child's size hint changes.
    if (e->type() == QEvent::LayoutRequest) // a trailing control's size hint changed
        arrange();
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
        restyle();
    return handled;
}

void PageBar::restyle()
{
    // The theme is read afresh on each call, so only an ink set by the page outlasts a palette
    // change.
    const QColor ink = ink_.value_or(AppTheme::of(this).onBackground);
    if (leading_)
        leading_->setIcon(AppIcons::icon(kind_ == Leading::Back ? AppIcon::ArrowBack : AppIcon::Close, ink, 24));
    for (const auto &[button, icon] : actions_)
        button->setIcon(AppIcons::icon(icon, ink, 24));
}

} // namespace vorlo
