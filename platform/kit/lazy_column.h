#pragma once
// LazyColumn: a column of rows made only as they come into view, for lists of thousands of
// records. The column is as tall as all its rows; a row not made yet counts with an estimated
// height, replaced by its real height once made. What is "in view" is the stretch of the column
// that its ancestors (scroll areas, sheets) leave visible, plus one view's height above and
// below; scrolling any ancestor scroll area makes the rows that come into view.
//
//   auto *column = new LazyColumn;
//   column->reset(tasks.size(), [tasks](int i, QWidget *parent) { return new Row(tasks[i], parent); }, 72);
//   scroll->setWidget(column);
//
// Rows are laid out one under another at the column's width, spacing() apart; a row that
// changes its size (a folded entry unfolding) moves the rows below it. Rows once made stay
// until the next reset().

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vorlo::platform {

class LazyColumn : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(int index, QWidget *parent)>;

    explicit LazyColumn(QWidget *parent = nullptr);

    void setSpacing(int px);
    int spacing() const { return spacing_; }
    // Drops every row and starts over with count rows made by factory.
    void reset(int count, Factory factory, int estimatedHeight);

    int count() const { return int(heights_.size()); }
    // The row at index when it has been made, else null.
    QWidget *rowAt(int index) const;
    int madeCount() const;
    // Makes the row now (for tests and for scrolling to it).
    QWidget *ensureRow(int index);
    // Makes the rows now in view; runs by itself on show, resize and scroll.
    void fill();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect visibleArea() const;
    void watchAncestors();
    int measure(QWidget *row) const;
    QWidget *makeRow(int index); // made, not yet placed
    void place();

    Factory factory_;
    std::vector<QPointer<QWidget>> rows_;
    std::vector<int> heights_;
    int estimate_ = 48;
    int spacing_ = 0;
    int total_ = 0;
    bool placing_ = false;
    std::vector<QPointer<QObject>> watched_;
};

} // namespace vorlo::platform
