#pragma once
// TapTarget: the kit's base for a hand-painted control that acts on a tap (a grid cell, a
// settings row, a row of badges). It does what every such control must: a left press and a
// release inside it click it, Space, Enter and Return click it from the keyboard, it takes
// focus by Tab, shows the pointing hand, and assistive technology sees a push button whose
// Press action clicks it. A disabled target ignores all of these and says it is unavailable.
//
// A subclass paints itself and reads isPressed() / isHovered() for its looks; each change of
// either repaints it (lookChanged()).
//
//   auto *cell = new MyCell(grid);                 // class MyCell : public TapTarget
//   cell->setAccessibleTexts(title, description);
//   connect(cell, &TapTarget::clicked, this, [this] { open(); });
//
// A subclass may give it another role (platform::setAccessible) or focus policy in its own
// constructor; the Press action stays.
//
// A target made with Tappable::No (a row that only carries a control of its own) is plain:
// no focus, no cursor, no role, and no click.

#include <QWidget>

#include <functional>

namespace vorlo {

class TapTarget : public QWidget {
    Q_OBJECT
public:
    enum class Tappable { Yes, No };
    explicit TapTarget(QWidget *parent = nullptr, Tappable tappable = Tappable::Yes);

    bool isTappable() const { return tappable_; }
    // The name (and description, when given) assistive technology announces.
    void setAccessibleTexts(const QString &name, const QString &description = {});
    // The pointer is down on the target (and has not left it since).
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }

public slots:
    // Clicks the target as a tap would; nothing when it is disabled or not tappable.
    void click();

signals:
    void pressed();
    void released();
    void clicked();

protected:
    // A look changed (pressed or hovered); repaints by default.
    virtual void lookChanged();
    // A target that stands for something done or attached says so: assistive technology reads
    // this as its checked state and offers Toggle beside Press (both click it).
    void setAccessibleChecked(std::function<bool()> checked);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    bool tappable_;
    bool pressed_ = false;
    bool hovered_ = false;
    bool pointerDown_ = false; // a left press began on the target and is not yet released
};

} // namespace vorlo
