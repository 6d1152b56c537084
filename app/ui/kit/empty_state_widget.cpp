/*
 * Shows an icon, a title, a subtitle and, if asked for, one button, centred in a scroll view. The
 * view takes its size hints from the column's own layout, and eventFilter passes each new layout
 * request of the column on to the parent's layout. On every resize keepEndClear decides whether
 * the column needs a bottom margin to clear the safe area.
 */
#include "app/ui/kit/empty_state_widget.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/safe_area.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kIconSize = 64;

// The icon in a faint circle, in the theme's text colour.
class IconDisc : public QWidget {
public:
    IconDisc(AppIcon icon, QWidget *parent) : QWidget(parent), icon_(icon)
    {
        // 64 + 48 = 112: the icon sits 24 px in from each side, the offset paintEvent uses.
        setFixedSize(kIconSize + 48, kIconSize + 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read on each paint, so a theme change needs no stored colour to be refreshed. Disc and
        // icon use the same ink at 5 % and 35 %.
        const bool dark = AppTheme::isDarkAt(this);
        QColor fg = AppTheme::of(dark).ink;
        QColor disc = fg;
        disc.setAlphaF(0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(rect());
        fg.setAlphaF(0.35f);
        AppIcons::paint(p, icon_, QRectF(24, 24, kIconSize, kIconSize), fg);
    }

private:
    AppIcon icon_;
};

} // namespace

EmptyStateWidget::EmptyStateWidget(AppIcon icon, const QString &title, const QString &subtitle,
                                   std::function<void()> onAction, const QString &actionLabel, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyStateWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new ScrollView(title, QAccessible::Pane, this);
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column_);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->setSpacing(0);
    // This stretch and the one at the end share the spare height, which centres the group; when
    // the content is too tall both shrink to nothing.
    layout->addStretch();
    auto *disc = new IconDisc(icon, column_);
    platform::setAccessible(disc, title, QAccessible::Graphic);
    layout->addWidget(disc, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    title_ = new QLabel(title, column_);
    title_->setObjectName(QStringLiteral("EmptyStateTitle"));
    title_->setFont(AppTheme::font(20, QFont::ExtraBold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addSpacing(8);
    subtitle_ = new QLabel(subtitle, column_);
    subtitle_->setObjectName(QStringLiteral("EmptyStateSubtitle"));
    AppTheme::setRole(subtitle_, StyleRole::Secondary);
    subtitle_->setFont(AppTheme::font(15));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    // Both are needed: a label without an action, or an action without a label, gives no button.
    // The test has to come before the connect, which moves onAction away.
    if (onAction && !actionLabel.isEmpty()) {
        layout->addSpacing(32);
        button_ = new QPushButton(actionLabel, column_);
        button_->setObjectName(QStringLiteral("EmptyStateAction"));
        AppTheme::setRole(button_, StyleRole::AccentButton);
        button_->setCursor(Qt::PointingHandCursor);
        connect(button_, &QPushButton::clicked, this, [onAction = std::move(onAction)] { onAction(); });
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    scroll_->setWidget(column_);
    outer->addWidget(scroll_);
    column_->installEventFilter(this);
}

bool EmptyStateWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The content measured anew (fonts polished, a text changed): so is this view.
    if (watched == column_ && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// These four ask the column's layout directly and so include its margins, also the bottom one that
// keepEndClear may have added.
QSize EmptyStateWidget::sizeHint() const { return column_->layout()->totalSizeHint(); }
QSize EmptyStateWidget::minimumSizeHint() const { return column_->layout()->totalMinimumSize(); }
bool EmptyStateWidget::hasHeightForWidth() const { return column_->layout()->hasHeightForWidth(); }
// The outer layout has no margins, so the width given to this view is passed to the column
// unchanged.
int EmptyStateWidget::heightForWidth(int width) const { return column_->layout()->totalHeightForWidth(width); }

void EmptyStateWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    keepEndClear();
}

void EmptyStateWidget::keepEndClear()
{
    // Centred while it fits; once it scrolls, the end of it stops clear of the inset below.
    QLayout *layout = column_->layout();
    const int below = platform::safeAreaOverlap(this).bottom();
    // The labels wrap, so the height depends on the width: a narrower view needs more lines and
    // may begin to scroll.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width())
                                                   : layout->totalMinimumSize().height();
    const QMargins m = layout->contentsMargins();
    // The present bottom margin is taken off first, or the added margin would count as content and
    // the answer could flip at each resize. With a height of 600 and 34 below, content of 580
    // exceeds 566 and gets 34; next time 614 - 34 is 580 again, the same result. Content of 500
    // gets 0.
    const int wanted = needed - m.bottom() > height() - below ? below : 0;
    // A new margin invalidates the layout, and the request that follows reaches eventFilter, which
    // reports the changed size.
    if (m.bottom() != wanted)
        layout->setContentsMargins(m.left(), m.top(), m.right(), wanted);
}

} // namespace vorlo
