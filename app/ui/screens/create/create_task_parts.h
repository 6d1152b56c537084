#pragma once
// The creation wizard's own views: the weekday circles.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlo::detail {

// Seven weekday circles, Monday first. A tap toggles its day; a drag reports each circle the
// pointer enters (once per entry); the owner changes the set.
class SwipeableDaySelector : public QWidget {
    Q_OBJECT
public:
    explicit SwipeableDaySelector(QWidget *parent = nullptr);
    void setSelectedDays(const QList<int> &days);
    void setLanguage(const QString &language);
    // The circle of a day (1 = Monday) in this widget's coordinates.
    QRect circleRect(int day) const;
    int dayAt(const QPoint &p) const;

    std::function<void(int)> onToggle;
    std::function<void(int)> onSelect;

    QSize sizeHint() const override { return {320, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<int> selected_;
    QString language_ = QStringLiteral("en");
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
    std::optional<int> lastHoveredDay_;
    QList<QWidget *> dayControls_; // one check box per circle, for assistive technology
};

} // namespace vorlo::detail
