#pragma once
// RoutineSelectorSheet: the saved routines, for the creation wizard to fill a new task from.
// A tap on a row plays a medium haptic and hands the routine to onSelected (the caller closes
// the sheet). A row swiped towards its leading edge shows a red ground with a delete icon;
// let go past the threshold, it asks "Delete this template?" and deletes the routine only on
// yes (the row collapses), else slides back. The sheet follows the routine list and the
// language as they change.

#include "app/data/models/routine.h"
#include "platform/kit/screen.h"

#include <functional>

class QVBoxLayout;

namespace vorlo {

namespace detail {
class DismissibleRow;
}

class RoutineSelectorSheet : public platform::Screen {
    Q_OBJECT
public:
    using OnSelected = std::function<void(const Routine &)>;
    RoutineSelectorSheet(platform::ProviderContainer &container, OnSelected onSelected, QWidget *parent = nullptr);

    // Shows it as a modal bottom sheet at most 70 % of the screen high.
    static QFuture<std::any> show(platform::Navigator *nav, RoutineSelectorSheet *sheet);

    QList<QWidget *> rows() const;
    QWidget *emptyView() const { return empty_; }
    // The row of a routine (by id), or null.
    detail::DismissibleRow *rowOf(const QString &routineId) const;
    // "25 min • 4 steps" in the language.
    static QString subtitle(const Routine &routine, const QString &language);

    static constexpr double kMaxHeightFraction = 0.7;

protected:
    void refresh() override;

private:
    void askDelete(const Routine &routine);

    OnSelected onSelected_;
    QWidget *header_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QWidget *empty_;
    QList<detail::DismissibleRow *> rows_;
};

namespace detail {

// A row that follows a leftward drag over a red ground and, let go past 40 % of its width,
// asks its owner whether to go.
class DismissibleRow : public QWidget {
    Q_OBJECT
public:
    DismissibleRow(QString key, QWidget *content, QWidget *parent = nullptr);
    QString key() const { return key_; }
    QWidget *content() const { return content_; }
    int offset() const { return offset_; }
    bool isCollapsing() const { return collapsing_; }
    void slideBack();
    // Shrinks to nothing over 300 ms, then runs done.
    void collapse(std::function<void()> done);

    std::function<void()> onDismissRequested;
    std::function<void()> onTap;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setOffset(int px);
    QString key_;
    QWidget *content_;
    int offset_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    bool collapsing_ = false;
    QPoint pressAt_;
    int collapseHeight_ = -1;
};

} // namespace detail

} // namespace vorlo
