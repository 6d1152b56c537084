#pragma once
// The navigator's route kinds, one small class each, behind the one stack (navigator.h):
//   PageRoute            fills the area, slides in from the right
//   DialogRoute          a centred panel over a dimming barrier, fades in
//   ModalSheetRoute      a panel at the bottom edge sized by its content; dragged down past
//                        half its height it closes
//   DraggableSheetRoute  a bottom sheet whose height is a fraction of the area, moved between
//                        its min and max by a drag or the wheel
// The base holds what they share: the content, the enter/exit progress and its animation.
// Internal to the navigator.

#include "platform/kit/navigator.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace vorlo::platform::detail {

class Panel;

class RouteLayer : public QWidget {
public:
    RouteLayer(Navigator *nav, RouteKind kind, QWidget *content);
    // Ends the screens it holds while they are whole, before they are destroyed with it.
    ~RouteLayer() override;

    RouteKind kind() const { return kind_; }
    QWidget *content() const { return content_; }
    virtual QWidget *panel() const { return nullptr; }
    virtual bool dismissible() const { return false; }
    virtual bool draggable() const { return false; }
    virtual double fraction() const { return -1; }
    virtual void setFraction(double) {}
    bool entering() const { return entering_; }
    bool leaving() const { return leaving_; }
    void setLeaving() { leaving_ = true; }

    // Puts w in place of the current content (which is deleted later).
    void setContent(QWidget *w);
    // Where content is to be built so that it is styled once, where it is shown.
    QWidget *contentParent() { return holder(); }
    // Runs the progress to target (1 shown, 0 gone), then done; at once without animations.
    void animateTo(double target, int ms, std::function<void()> done);
    void enter(bool animate);
    // Called once the layer is made: puts the content in place.
    virtual void init(QWidget *content);
    virtual int exitDuration() const = 0;
    virtual void relayout() = 0;

protected:
    virtual int enterDuration() const = 0;
    // Where the content goes: the layer itself or its panel.
    virtual QWidget *holder() { return this; }
    virtual void progressChanged() {}
    void setProgress(double p);
    double progress() const { return progress_; }
    Navigator *nav() const { return nav_; }
    void restackNavigator();
    void dismissByUser();
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    Navigator *nav_;
    RouteKind kind_;
    QPointer<QWidget> content_;
    double progress_ = 1.0;
    bool entering_ = false;
    bool leaving_ = false;
    QVariantAnimation *anim_ = nullptr;
};

class PageRoute : public RouteLayer {
public:
    PageRoute(Navigator *nav, QWidget *content);
    int exitDuration() const override { return 250; }
    void relayout() override;

protected:
    int enterDuration() const override { return 300; }
};

// A dialog or sheet: a panel over a barrier that takes every press, so the routes below stay
// untouched; a tap on it dismisses the route when allowed.
class BarrierRoute : public RouteLayer {
public:
    BarrierRoute(Navigator *nav, RouteKind kind, QColor barrierColor, bool dismissible);
    QWidget *panel() const override;
    bool dismissible() const override { return dismissible_; }

protected:
    QWidget *holder() override;
    Panel *panelWidget() const { return panel_; }
    // Blurs (sigma) the picture of the routes below under the barrier colour; 0: none.
    void setBackdropBlur(double sigma) { backdropBlur_ = sigma; }
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void grabBackdrop();
    Panel *panel_;
    QColor barrierColor_;
    bool dismissible_;
    bool barrierPressed_ = false;
    double backdropBlur_ = 0;
    QImage backdrop_; // taken when the barrier shows or changes size
};

class DialogRoute : public BarrierRoute {
public:
    DialogRoute(Navigator *nav, QWidget *content, const DialogOptions &options);
    int exitDuration() const override { return 100; }
    void relayout() override;

protected:
    int enterDuration() const override { return 150; }
    void progressChanged() override; // the panel fades

private:
    bool fullScreen_;
};

class ModalSheetRoute : public BarrierRoute {
public:
    ModalSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &options);
    int exitDuration() const override { return 200; }
    void relayout() override;

protected:
    int enterDuration() const override { return 250; }
    virtual int sheetHeight(int width, int areaHeight) const;
    // A drag moved by dy pixels from its start; returns the offset below the resting place.
    virtual int dragTo(double dy);
    virtual void dragBegan() {}
    const SheetOptions &options() const { return options_; }

private:
    void dragStart(QMouseEvent *e);
    void dragMove(QMouseEvent *e);
    void dragEnd();
    SheetOptions options_;
    int dragOffset_ = 0;
    bool dragging_ = false;
    double dragStartY_ = 0;
};

class DraggableSheetRoute : public ModalSheetRoute {
public:
    DraggableSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &options);
    bool draggable() const override { return true; }
    double fraction() const override { return fraction_; }
    void setFraction(double f) override;
    void init(QWidget *content) override;

protected:
    int sheetHeight(int width, int areaHeight) const override;
    int dragTo(double dy) override;
    void dragBegan() override { dragStartFraction_ = fraction_; }
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchScrollAreas();
    // The wheel over a list grows the sheet before the list scrolls.
    bool wheelResize(QWheelEvent *e, QAbstractScrollArea *area);
    SheetFractions fractions_;
    double fraction_;
    double dragStartFraction_ = 0;
};

// The route layer for a sheet with these options.
RouteLayer *makeSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &options);

} // namespace vorlo::platform::detail
