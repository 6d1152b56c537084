#pragma once
// The one frame of the app's bottom sheets: the theme's sheet background with rounded top
// corners (and, in the dark theme, a faint edge so that a black sheet stands off a black page),
// the grey drag handle, and content kept above the home indicator while the background runs
// to the bottom edge. Content taller than the height the sheet is given scrolls inside the frame
// (never squeezed below its own minimum heights); bars pinned to an edge stay there meanwhile.
//
//   SheetFrame::attach(this, 24);    // in the sheet's constructor, after its layout is made
//   layout->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
//   nav->showModalBottomSheet(sheet, SheetFrame::options(QStringLiteral("MySheet")));
//   SheetFrame::of(this)->pin(saveButton, Qt::BottomEdge); // where the sheet's bar stays put

#include "platform/kit/navigator.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class QBoxLayout;

namespace vorlo {

class ScrollView;

class SheetFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 40;
    static constexpr int kHandleHeight = 4;

    // What the sheet is drawn on: the theme's sheet colour, the page (scaffold) colour, or
    // the card colour, or white in both themes (a light panel).
    enum class Ground { Sheet, Page, Card, Light };
    // Paints sheet's background with top corners of radius and keeps its content clear of the
    // bottom inset. The sheet's layout moves into a scrolling body (its widgets with it), so a
    // sheet that fits looks as before and one that does not scrolls. Owned by the sheet.
    static SheetFrame *attach(QWidget *sheet, int radius, Ground ground = Ground::Sheet);
    static SheetFrame *of(const QWidget *sheet);
    // The 40x4 handle at the top of a sheet.
    static QWidget *dragHandle(QWidget *parent);
    // Route options for a sheet that wears this frame: the route's panel stays transparent. A
    // fixed height is the content's; the bottom inset of context's window is added to it.
    static platform::SheetOptions options(const QString &name, int height = -1, const QWidget *context = nullptr);

    int radius() const { return radius_; }
    // The view the sheet's content scrolls in (null for a sheet that had no layout), and the
    // widget that holds the sheet's own layout inside it.
    ScrollView *scrollView() const { return scroll_; }
    QWidget *body() const { return body_; }
    // Takes bar out of the scrolling content and keeps it at the sheet's top or bottom edge
    // (after the bars pinned there before), as wide as the content's margins leave it.
    void pin(QWidget *bar, Qt::Edge edge);
    // The colour the frame paints now.
    QColor background() const;
    // The space kept below the content: the window's bottom inset, or the on-screen keyboard
    // while it is up (it covers the inset).
    int bottomInset() const { return std::max(inset_, keyboard_); }
    void setKeyboardHeight(int px);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyMargins();
    void wrapContent();
    SheetFrame(QWidget *sheet, int radius, Ground ground);
    void paint();
    void updateInset();

    QPointer<QWidget> sheet_;
    QWidget *body_ = nullptr;
    ScrollView *scroll_ = nullptr;
    QBoxLayout *frame_ = nullptr; // the sheet's layout now: top bars, the scroll view, bottom bars
    int pinnedTop_ = 0;
    int radius_;
    Ground ground_;
    int inset_ = -1;
    int baseBottom_ = -1;
    int baseTop_ = 0;
    int keyboard_ = 0;
};

} // namespace vorlo
