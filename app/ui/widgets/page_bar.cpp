/*
 * Builds a fixed-height bar from a back button and a title label that are placed by hand, without
 * a layout. A click on the button is passed on as the bar's own back() signal, and restyle()
 * redraws the arrow whenever the look changes.
 */
#include "app/ui/widgets/page_bar.h"

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace vorlo {

PageBar::PageBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageBar"));
    setFixedHeight(kHeight);
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("back"));
    AppTheme::setRole(back_, StyleRole::IconButton);
    back_->setIconSize(QSize(24, 24));
    back_->setFixedSize(48, 48);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setAccessibleName(QStringLiteral("Back"));
    connect(back_, &QPushButton::clicked, this, &PageBar::back);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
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
    back_->setAccessibleName(languageCode == QLatin1String("zh") ? QStringLiteral("返回") : QStringLiteral("Back"));
}

void PageBar::resizeEvent(QResizeEvent *)
{
    // The 48-pixel button ends at x = 52 and the title starts at 56. The same 56 pixels are given
    // up on the right, so a bar 360 wide has a title 248 wide.
    back_->move(4, (height() - back_->height()) / 2);
    // Centred on the bar, clear of the back control on both sides.
    title_->setGeometry(56, 0, std::max(0, width() - 112), height());
}

bool PageBar::event(QEvent *e)
{
    // The base class handles the event first, so the icon is coloured after the change has been
    // applied.
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
        restyle();
    return handled;
}

void PageBar::restyle()
{
    const ThemeData &t = AppTheme::of(this);
    back_->setIcon(AppIcons::icon(AppIcon::ArrowBack, t.onBackground, 24));
}

} // namespace vorlo
