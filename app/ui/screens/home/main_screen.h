#pragma once
// MainScreen: the tab shell shown once an account is ready. Three pages (the task list, the
// analysis, settings), each created once and kept alive: the one shown at once, the others
// when first shown or asked for, the task list at the latest right after the first frame (the
// analysis's summary check starts then, made or not); a navigation rail at the left from 800 wide, a bottom bar below
// that. With the landscape focus setting on, turning a phone (the shortest side below 600) from portrait to landscape
// opens the quick focus page once.
//
// The selected tab is mainTabIndexProvider; a tap plays a light haptic and sets it, also when
// it is already selected.

#include "platform/kit/screen.h"

#include <QPointer>

#include <array>

#include <optional>

class QStackedWidget;

namespace vorlo {

namespace detail {
class TabRail;
class TabBar;
} // namespace detail

class MainScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kRailMinWidth = 800;
    static constexpr int kPhoneMaxShortestSide = 600;

    explicit MainScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~MainScreen() override;

    static constexpr int kPageCount = 3;
    // The page at index, made now if it was not yet.
    QWidget *page(int index);
    int currentIndex() const;
    bool usesRail() const;
    // The rail's width: its own 88 and the window's left inset, which its background covers.
    int railWidth() const;
    bool isNavigating() const { return isNavigating_; }
    // The buttons of the rail or the bar now shown, in tab order.
    QList<QWidget *> destinations() const;

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTabTapped(int index);
    void navigateToQuickFocus();
    void checkRotation();
    void placeChildren();

    QStackedWidget *stack_;
    detail::TabRail *rail_;
    QWidget *divider_;
    detail::TabBar *bar_;
    bool isNavigating_ = false;
    std::array<bool, kPageCount> built_{};
    bool dailySummaryStarted_ = false;
    std::optional<Qt::Orientation> lastOrientation_;
};

} // namespace vorlo
