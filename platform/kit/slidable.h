#pragma once
// A list row that slides sideways to show action panes (the phone's slidable row).
//
// The row holds one content widget. Dragging the content right shows the start pane at its
// left, dragging it left the end pane at its right; each pane is extentRatio of the row's
// width, its actions share that width equally and move in with the content. Released past
// half the pane, the row opens; otherwise it slides back. Rows of one SlidableGroup are open
// one at a time: opening one closes the others.
//
// An open row closes when an action runs (the row closes first, then the action is called),
// on a press anywhere outside its actions (a press on its own content is swallowed, so that
// it only closes the row), and when the scroll area around it scrolls.
//
// From the keyboard a row with actions and an accessible row name is a Tab stop: Right opens the start pane and Left
// the end pane (the way a drag moves the content), Enter or Space opens the start pane (or the only one) and closes an
// open row, as a tap on its content does; an opened pane's actions follow the row in the Tab order and Esc closes it
// again. Focus on the row moves to the first action of a pane opened by key. The context key (Menu, or Shift+F10) runs
// the first of the row's further accessible actions, which stands for its long press.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QVariantAnimation;

namespace vorlo::platform {

class Slidable;

struct SlidableAction {
    QString label;
    QIcon icon;
    QColor background;
    QColor foreground = Qt::white;
    bool enabled = true;
    std::function<void()> onPressed;
    QString name; // object name of its button (the label when empty)
    // Above 0: drawn as a rounded tile of this corner radius, kTileGap apart from the tile
    // beside it and half of that from the content; 0: a square block filling its share.
    int radius = 0;
    static constexpr int kTileGap = 8;
};

// Keeps at most one row of the group open.
class SlidableGroup : public QObject {
    Q_OBJECT
public:
    explicit SlidableGroup(QObject *parent = nullptr) : QObject(parent) {}
    Slidable *openRow() const { return open_; }
    void closeAll();

private:
    friend class Slidable;
    void opening(Slidable *row);
    void closed(Slidable *row);
    QPointer<Slidable> open_;
};

class Slidable : public QWidget {
    Q_OBJECT
public:
    enum class Side { None, Start, End };

    // Takes ownership of content.
    explicit Slidable(QWidget *content, QWidget *parent = nullptr);
    // The content built by buildContent inside the row: a widget built elsewhere is restyled,
    // with all it holds, when it moves in under the app's style sheet.
    Slidable(QWidget *parent, const std::function<QWidget *(QWidget *row)> &buildContent);
    ~Slidable() override;

    void setStartActions(const QList<SlidableAction> &actions, double extentRatio = 0.5);
    void setEndActions(const QList<SlidableAction> &actions, double extentRatio = 0.5);
    void setGroup(SlidableGroup *group) { group_ = group; }
    // Rows with sliding off stay closed and leave every press to the content.
    void setSlidingEnabled(bool enabled);
    // The identity of the row (the key a list keeps rows by).
    void setKey(const QString &key) { key_ = key; }
    QString key() const { return key_; }

    QWidget *content() const { return content_; }
    Side openSide() const;
    // The content's offset in pixels: > 0 start pane showing, < 0 end pane showing.
    int offset() const { return offset_; }
    int paneWidth(Side side) const;
    bool isDragging() const { return dragging_; }
    void open(Side side, bool animated = true);
    void close(bool animated = true);
    // The button of an action (for tests and accessibility), or null.
    QAbstractButton *actionButton(Side side, int index) const;
    // The actions of a pane, as given.
    const QList<SlidableAction> &actions(Side side) const
    {
        return side == Side::Start ? start_.actions : end_.actions;
    }
    // The row as assistive technology sees it: a list item of this name whose actions are those
    // of both panes (run as a tap on their button is) and these further ones (the first: a long press, which the
    // context key runs too).
    using AccessibleAction = std::pair<QString, std::function<void()>>;
    void setAccessibleRow(const QString &name, QList<AccessibleAction> extra = {});
    // The row's Tab stops in their order: the row, then the start and end actions (a list
    // that moves rows about puts them back together with these).
    QList<QWidget *> tabStops() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

signals:
    void dragStarted();
    void opened(Side side);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateFocusPolicy();
    void openByKey(Side side);
    void setUp(QWidget *content);
    struct Pane {
        QList<SlidableAction> actions;
        double ratio = 0.5;
        QWidget *widget = nullptr;
        QList<QAbstractButton *> buttons;
    };
    void buildPane(Pane &pane, Side side);
    void updateAccessibleRow();
    std::optional<QString> accessibleRowName_;
    QList<AccessibleAction> extraAccessibleActions_;
    void watchTree(QWidget *w);
    void setOffset(int px);
    void animateTo(int px);
    void layoutChildren();
    void watchScrollArea();
    void setOutsideWatch(bool on);
    bool insideActions(const QPoint &global) const;
    void runAction(Side side, int index);

    QWidget *content_ = nullptr;
    Pane start_;
    Pane end_;
    QPointer<SlidableGroup> group_;
    QString key_;
    bool slidingEnabled_ = true;
    int offset_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_;
    int pressOffset_ = 0;
    bool outsideWatch_ = false;
    QVariantAnimation *anim_;
    QPointer<QObject> scrollBar_;
};

} // namespace vorlo::platform
