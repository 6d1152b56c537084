#include "app/ui/screens/home/main_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/message_host.h"
#include "platform/kit/safe_area.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStackedWidget>

namespace vorlo {

namespace {

struct Destination {
    AppIcon icon;
    AppIcon selectedIcon;
    const char *label;
};
const Destination kDestinations[3] = {
    {AppIcon::Home, AppIcon::HomeFilled, "home"},
    {AppIcon::BarChart, AppIcon::BarChartFilled, "analysis"},
    {AppIcon::Person, AppIcon::PersonFilled, "me_title"},
};

constexpr int kRailWidth = 88;
constexpr int kBarHeight = 64;

QColor selectedColor(bool dark) { return AppTheme::of(dark).bottomBarSelected; }
QColor unselectedColor() { return AppTheme::lightTheme().bottomBarUnselected; }

// One destination of the rail or the bar: its icon (filled when selected), with or without
// its label; no ripple.
class DestinationButton : public QAbstractButton {
public:
    DestinationButton(int index, bool withLabel, QWidget *parent)
        : QAbstractButton(parent), index_(index), withLabel_(withLabel)
    {
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // A page tab, selected while its page shows; pressing it switches the page.
        platform::setAccessible(this, QString(), QAccessible::PageTab);
        platform::setAccessibleBehaviour(this,
                                         {.press = [this] { click(); }, .selected = [this] { return isChecked(); }});
    }
    int index() const { return index_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        const Destination &d = kDestinations[index_];
        const QColor c = isChecked() ? selectedColor(dark) : unselectedColor();
        if (!withLabel_) {
            const int s = 28;
            AppIcons::paint(p, isChecked() ? d.selectedIcon : d.icon,
                            QRectF((width() - s) / 2.0, (height() - s) / 2.0, s, s), c);
            return;
        }
        // Rail: the selected destination sits on a pill.
        const int s = 24;
        const QRectF pill((width() - 56) / 2.0, 4, 56, 32);
        if (isChecked()) {
            QColor bg = selectedColor(dark);
            bg.setAlphaF(0.1f);
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(pill, 16, 16);
        }
        AppIcons::paint(p, isChecked() ? d.selectedIcon : d.icon,
                        QRectF((width() - s) / 2.0, pill.center().y() - s / 2.0, s, s), c);
        QFont f = AppTheme::font(12, isChecked() ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRect(0, 40, width(), 18), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override { return withLabel_ ? QSize(kRailWidth, 60) : QSize(64, kBarHeight); }

private:
    int index_;
    bool withLabel_;
};

} // namespace

namespace detail {

// The strip of destinations (rail: vertical with labels; bar: horizontal, icons only).
class TabStrip : public QWidget {
public:
    TabStrip(bool rail, QWidget *parent) : QWidget(parent), rail_(rail)
    {
        for (int i = 0; i < 3; ++i) {
            auto *b = new DestinationButton(i, rail, this);
            buttons_.append(b);
        }
    }
    void update(int selected, const QString &language)
    {
        for (auto *b : buttons_) {
            const QString label = AppStrings::get(QString::fromLatin1(kDestinations[b->index()].label), language);
            b->setText(label);
            b->setAccessibleName(label);
            b->setChecked(b->index() == selected);
            b->QWidget::update();
        }
    }
    QList<DestinationButton *> buttons_;

    // The strip's background runs under the window's insets; its mark and destinations stand
    // inside them (the rail is wider by the inset at its side).
    void setSafeArea(QMargins safe)
    {
        if (safe == safe_)
            return;
        safe_ = safe;
        placeButtons();
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool dark = AppTheme::isDarkAt(this);
        p.fillRect(rect(), AppTheme::of(dark).bottomBarBackground);
        if (rail_) {
            // The app's mark above the destinations: 20 above and below it.
            AppIcons::paint(p, AppIcon::CheckCircleOutline,
                            QRectF(safe_.left() + (kRailWidth - 32) / 2.0, safe_.top() + 20, 32, 32),
                            selectedColor(dark));
        } else {
            QColor line = selectedColor(dark);
            line.setAlphaF(0.08f);
            p.fillRect(QRect(0, 0, width(), 1), line);
        }
    }
    void resizeEvent(QResizeEvent *) override { placeButtons(); }

private:
    void placeButtons()
    {
        if (rail_) {
            // Grouped near the top (alignment -0.9 of the free space below the mark).
            const int top = safe_.top() + 72, h = 64;
            const int free = std::max(0, height() - safe_.bottom() - top - h * 3);
            const int y0 = top + int(free * 0.05);
            for (int i = 0; i < buttons_.size(); ++i)
                buttons_[i]->setGeometry(safe_.left(), y0 + i * h, kRailWidth, h);
        } else {
            const int across = std::max(0, width() - safe_.left() - safe_.right());
            for (int i = 0; i < buttons_.size(); ++i) {
                const int x0 = safe_.left() + across * i / 3, x1 = safe_.left() + across * (i + 1) / 3;
                buttons_[i]->setGeometry(x0, 0, x1 - x0, std::min(height(), kBarHeight)); // the inset below stays clear
            }
        }
    }

    bool rail_;
    QMargins safe_;
};

class TabRail : public TabStrip {
public:
    explicit TabRail(QWidget *parent) : TabStrip(true, parent) {}
};
class TabBar : public TabStrip {
public:
    explicit TabBar(QWidget *parent) : TabStrip(false, parent) {}
};

} // namespace detail

MainScreen::MainScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Vorlo"), parent)
{
    setObjectName(QStringLiteral("MainScreen"));
    stack_ = new QStackedWidget(this);
    // Only the page shown is part of the first frame; the others stand in as empty widgets
    // until they are first shown or asked for. The task list is made right after the first
    // frame all the same. The analysis, when not made by then, is made when first shown (some
    // 2 MiB unseen), but the day's summary check and its reminder, which it starts as it is
    // made, start at that moment as they would. Settings start nothing: made unseen, they held
    // some 8 MiB (their widgets, the CJK faces of the language choice) for as long as the app ran.
    for (int i = 0; i < kPageCount; ++i)
        stack_->addWidget(new QWidget);
    platform::afterFirstFrame(this, [this] {
        page(0);
        if (!built_[1]) {
            dailySummaryStarted_ = true;
            AnalysisScreen::startDailySummary(this->container());
        }
    });
    rail_ = new detail::TabRail(this);
    bar_ = new detail::TabBar(this);
    divider_ = new QWidget(this);
    divider_->setObjectName(QStringLiteral("railDivider"));
    for (detail::TabStrip *strip : {static_cast<detail::TabStrip *>(rail_), static_cast<detail::TabStrip *>(bar_)})
        for (auto *b : strip->buttons_) {
            const int i = b->index();
            connect(b, &QAbstractButton::clicked, this, [this, i] { onTabTapped(i); });
        }
    refreshNow();
}

MainScreen::~MainScreen()
{
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        host->setBottomInset(0);
}

QWidget *MainScreen::page(int index)
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    if (built_[index])
        return stack_->widget(index);
    built_[index] = true;
    QWidget *made = nullptr;
    switch (index) {
    case 0:
        made = new HomeScreen(container());
        break;
    case 1:
        made = new AnalysisScreen(container(), nullptr,
                                  dailySummaryStarted_ ? AnalysisScreen::DailySummary::StartedByHolder
                                                       : AnalysisScreen::DailySummary::StartsAfterFirstFrame);
        break;
    default:
        made = new SettingsScreen(container());
        break;
    }
    const int current = stack_->currentIndex();
    QWidget *standIn = stack_->widget(index);
    stack_->insertWidget(index, made);
    stack_->removeWidget(standIn);
    delete standIn;
    stack_->setCurrentIndex(current);
    return made;
}
int MainScreen::currentIndex() const { return stack_->currentIndex(); }
bool MainScreen::usesRail() const { return width() >= kRailMinWidth; }
int MainScreen::railWidth() const
{
    return kRailWidth + platform::safeAreaInsets(window() ? window()->size() : size()).left();
}

QList<QWidget *> MainScreen::destinations() const
{
    QList<QWidget *> out;
    for (auto *b :
         (usesRail() ? static_cast<detail::TabStrip *>(rail_) : static_cast<detail::TabStrip *>(bar_))->buttons_)
        out.append(b);
    return out;
}

void MainScreen::refresh()
{
    const int index = std::clamp(watch(mainTabIndexProvider), 0, kPageCount - 1);
    const QString language = watch(localeProvider);
    watch(autoLandscapeFocusProvider);
    page(index);
    stack_->setCurrentIndex(index);
    rail_->update(index, language);
    bar_->update(index, language);
    placeChildren();
}

void MainScreen::placeChildren()
{
    const bool rail = usesRail();
    rail_->setVisible(rail);
    divider_->setVisible(rail);
    bar_->setVisible(!rail);
    const QMargins safe = platform::safeAreaInsets(window() ? window()->size() : size());
    // The rail or the bar takes the insets on its side; the pages get the others.
    if (rail) {
        const int railWidth = this->railWidth();
        rail_->setSafeArea(QMargins(safe.left(), safe.top(), 0, safe.bottom()));
        platform::giveSafeArea(stack_, QMargins(0, safe.top(), safe.right(), safe.bottom()));
        rail_->setGeometry(0, 0, railWidth, height());
        divider_->setGeometry(railWidth, 0, 1, height());
        stack_->setGeometry(railWidth + 1, 0, width() - railWidth - 1, height());
    } else {
        // The bar's background runs under the home indicator; its destinations stand above it.
        bar_->setSafeArea(QMargins(safe.left(), 0, safe.right(), 0));
        platform::giveSafeArea(stack_, QMargins(safe.left(), safe.top(), safe.right(), 0));
        const int barHeight = kBarHeight + safe.bottom();
        stack_->setGeometry(0, 0, width(), height() - barHeight);
        bar_->setGeometry(0, height() - barHeight, width(), barHeight);
    }
    // Bottom messages stand above the bar.
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        host->setBottomInset(rail || !isVisible() ? 0 : bar_->height());
}

void MainScreen::resizeEvent(QResizeEvent *)
{
    placeChildren();
    checkRotation();
}

void MainScreen::showEvent(QShowEvent *e)
{
    Screen::showEvent(e);
    // The insets follow the window, which may take its new size after the shell has its own
    // (the desktop host's window around the phone's screen).
    if (window() != this)
        window()->installEventFilter(this);
    placeChildren();
    // A turn counts only when it happens on the tab shell: shown (at start, or again after a
    // page that covered it has closed), the shell takes the orientation as it finds it.
    lastOrientation_ = width() > height() ? Qt::Horizontal : Qt::Vertical;
}

bool MainScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Resize)
        placeChildren();
    return Screen::eventFilter(watched, event);
}

void MainScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
    p.fillRect(rect(), t.scaffoldBackground);
    if (usesRail())
        p.fillRect(QRect(railWidth(), 0, 1, height()), t.divider);
}

void MainScreen::checkRotation()
{
    if (!isVisible())
        return; // not laid out yet: no orientation seen
    const Qt::Orientation now = width() > height() ? Qt::Horizontal : Qt::Vertical;
    const bool turned = now == Qt::Horizontal && lastOrientation_ == Qt::Vertical;
    lastOrientation_ = now;
    if (!turned || isNavigating_ || !read(autoLandscapeFocusProvider)
        || std::min(width(), height()) >= kPhoneMaxShortestSide)
        return;
    // After the current frame, and only if still turned.
    lifetime().singleShot(0, [this] {
        if (width() > height())
            navigateToQuickFocus();
    });
}

void MainScreen::onTabTapped(int index)
{
    HapticHelper(container()).lightImpact();
    container().set(mainTabIndexProvider, index);
    refreshNow(); // the same index again still counts as set
}

void MainScreen::navigateToQuickFocus()
{
    if (isNavigating_)
        return;
    auto *nav = navigator();
    if (!nav)
        return;
    isNavigating_ = true;
    lifetime().whenFinished(nav->push(new QuickFocusScreen(container(), true)),
                            [this](QFuture<std::any>) { isNavigating_ = false; });
}

} // namespace vorlo
