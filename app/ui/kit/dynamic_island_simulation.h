#pragma once
// The in-app island imitation: on platforms without a Dynamic Island, a black pill at the top
// centre of the window, above every page and dialog, while a task runs. It knows the running
// task only from NotificationService's activity states and acts only through its
// triggerCancel / triggerComplete, which the open run screen handles.
//
// Hidden (no activity) -> compact (an active state arrives: it grows in from nothing to 220x40
// in 400 ms) <-> expanded (a tap: 280x80 with its cancel and complete buttons) -> hidden (an
// inactive state arrives; expanded is reset, and the next entrance grows from nothing again).
//
// It is an overlay entry of the root navigator that places itself: centred, 11 px below the
// top of its parent, exactly as large as the pill, so taps beside it reach the page beneath.

#include "app/data/services/notification_service.h"
#include "platform/kit/lifetime.h"
#include "platform/kit/provider.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace vorlo {

class DynamicIslandSimulation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntranceMs = 400;
    static constexpr int kMorphMs = 300;
    static constexpr int kTop = 11;
    static constexpr QSize kCompact{220, 40};
    static constexpr QSize kExpanded{280, 80};

    explicit DynamicIslandSimulation(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~DynamicIslandSimulation() override;

    bool isIslandVisible() const { return isVisible_; }
    bool isExpanded() const { return isExpanded_; }
    const std::optional<ActivityState> &activityState() const { return activityState_; }
    // The compact size as the entrance animation has it now.
    QSizeF compactSize() const;
    // Whether the compact ring and title are drawn (from 100 px of width on).
    bool showsCompactContent() const;
    QAbstractButton *cancelButton() const { return cancel_; }
    QAbstractButton *completeButton() const { return complete_; }

    void toggleExpanded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onState(const ActivityState &state);
    void updateGeometryFromState();
    void placeButtons();
    QSizeF targetSize() const;
    void paintCompact(QPainter &p, const QRectF &box) const;
    void paintExpanded(QPainter &p, const QRectF &box) const;

    platform::ProviderContainer &container_;
    platform::Lifetime lifetime_;
    QVariantAnimation *controller_; // 0..1, the entrance
    QVariantAnimation *morph_;      // 0 compact .. 1 expanded, smoothed
    std::optional<ActivityState> activityState_;
    bool isVisible_ = false;
    bool isExpanded_ = false;
    double entrance_ = 0;
    double expansion_ = 0;
    QAbstractButton *cancel_;
    QAbstractButton *complete_;
    QWidget *watchedParent_ = nullptr;
};

namespace detail {

// A small pill button of the island: icon, label, colour, tap.
class IslandActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Icon { Close, Check };
    IslandActionButton(Icon icon, const QString &label, const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon icon_;
    QColor color_;
};

} // namespace detail

} // namespace vorlo
