#pragma once
// LazyColumn: a column of rows made only while they are in view, for lists of thousands of
// records. The column is as tall as all its rows; a row not made yet counts with an estimated
// height, replaced by its real height once made (and kept when the row goes). What is "in
// view" is what its scroll area's viewport shows (or, outside one, the stretch of the column
// its sheets and window leave visible), plus one view's height above and below, so a column
// just below the fold has its first rows made; scrolling any ancestor scroll area makes the rows
// that come into view and drops those more than two views' heights away, so a list scrolled
// to its end holds what is near the view, not all it showed.
//
//   auto *column = new LazyColumn;
//   column->reset(tasks.size(), [tasks](int i, QWidget *parent) { return new Row(tasks[i], parent); }, 72);
//   scroll->setWidget(column);
//
// Rows are laid out one under another at the column's width, spacing() apart; a row that
// changes its size (a folded entry unfolding) moves the rows below it. A row dropped and made
// again is a new widget: what it shows comes from its index. Rows asked for by ensureRow(),
// and a row holding the keyboard focus, stay until the next reset(), which hands the focus to
// the nearest Tab stop before the column (none: no widget keeps it). Tab walks the made rows
// in their order, between what comes before the column and after it; with the focus brought
// into view (FocusIntoView), a row Tab reaches makes the rows below it, so Tab walks them all.

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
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
    // Keeps the count and the rows made; update brings each made row to what factory, which
    // makes the rows from now on, would make. For a change every row takes in place (the
    // emphasis of a search's results as its word grows), where making them again costs more.
    void refresh(Factory factory, const std::function<void(int index, QWidget *row)> &update);

    int count() const { return int(heights_.size()); }
    // The row at index when it is made, else null.
    QWidget *rowAt(int index) const;
    int madeCount() const { return int(rows_.size()); }
    // Makes the row now and keeps it until the next reset() (for tests and for scrolling to it).
    QWidget *ensureRow(int index);
    // Makes the rows now in view and drops those far from it; runs by itself on show, resize
    // and scroll.
    void fill();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        QPointer<QWidget> widget;
        const QObject *key = nullptr; // in indexOf_, still known once the widget is gone
        bool kept = false;
    };

    QRect visibleArea() const;
    void watchAncestors();
    void fillLater();
    int measure(QWidget *row) const;
    QWidget *makeRow(int index); // made, not yet placed
    // Moves the row's tab stops to where its index puts them among the made rows.
    void joinFocusChain(int index, QWidget *row);
    void drop(std::map<int, Row>::iterator it);
    // Takes the focus out of the rows, to the nearest Tab stop before the column.
    void releaseFocus();
    bool holdsFocus(const QWidget *row) const;
    void place();
    // Row tops as prefix sums over (height + spacing), in a Fenwick tree: finding the row at a
    // height and changing one row's height cost log(count), not count.
    void setHeight(int index, int height);
    int topOf(int index) const;
    int indexAt(int y) const; // the row that covers y (the last row below the end)
    int total() const;

    Factory factory_;
    std::map<int, Row> rows_; // made rows by index
    QHash<const QObject *, int> indexOf_;
    std::vector<int> heights_;
    std::vector<qint64> tree_; // Fenwick tree of height + spacing, 1-based
    int estimate_ = 48;
    int spacing_ = 0;
    int total_ = 0;
    bool placing_ = false;
    bool fillPosted_ = false;
    std::vector<QPointer<QObject>> watched_;
};

} // namespace vorlo::platform
