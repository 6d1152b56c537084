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
    field_ = field;
    field_->setParent(this);
    title_->hide();
    setFixedHeight(field_->height());
    if (leading_)
        leading_->setFixedSize(buttonSize(), buttonSize());
    for (const auto &action : std::as_const(actions_))
        action.first->setFixedSize(buttonSize(), buttonSize());
    arrange();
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
    int right = width() - kTrailingInset;
    for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
        right -= kButtonSize;
        it->first->move(right, y);
    }
    // Centred on the bar, clear of the controls on both sides.
    const int inset = std::max(left, width() - right) + (actions_.isEmpty() ? kLeadingInset : 0);
    title_->setGeometry(inset, 0, std::max(0, width() - 2 * inset), height());
}

bool PageBar::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
        restyle();
    return handled;
}

void PageBar::restyle()
{
    const ThemeData &t = AppTheme::of(this);
    if (leading_)
        leading_->setIcon(
            AppIcons::icon(kind_ == Leading::Back ? AppIcon::ArrowBack : AppIcon::Close, t.onBackground, 24));
    for (const auto &[button, icon] : actions_)
        button->setIcon(AppIcons::icon(icon, t.onBackground, 24));
}

} // namespace vorlo
