#pragma once
// Small pieces of the sign-in and verification pages: their line icons (drawn in code), a
// spinning progress ring, and the rounded app icon with its fallback.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vorlo {

enum class AccountIcon { Mail, Lock, Eye, EyeOff, Error, Person, Bolt, MarkEmailUnread };

// The page the sign-in and verification screens stand on: a phone scroll view over the
// theme's page colour holding a column at most 400 wide, centred, 32 inside the safe area.
// The page is as tall as the column's wrapped texts need at the width it has and scrolls when
// that is more than the window. Built into the screen's own layout; follows its resizes.
class AccountPage : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 400;
    static constexpr int kMargin = 32;
    AccountPage(QWidget *screen, const QString &accessibleName);
    QWidget *column() const { return column_; }     // the content's parent
    QVBoxLayout *layout() const { return layout_; } // where the content goes
    QScrollArea *scrollArea() const { return scroll_; }
    // Measures the page again (after its texts changed).
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *screen_;
    QScrollArea *scroll_;
    QWidget *page_;
    QHBoxLayout *centre_;
    QWidget *column_;
    QVBoxLayout *layout_;
};

// One icon in one colour, drawn on a 24-unit grid.
QIcon accountIcon(AccountIcon icon, const QColor &color, int size = 24);
void paintAccountIcon(QPainter &p, AccountIcon icon, const QRectF &box, const QColor &color);

// A picture at the start of a field (the envelope of an address, the lock of a password): it
// stands where the field's own buttons do, but it is no control. A tap on it goes to the field,
// and assistive technology finds a picture there, not a button whose press does nothing. The
// action holds its icon (setIcon).
QAction *addFieldIcon(QLineEdit *field, const QIcon &icon);

// A line of small text that wraps and acts as a button (a link to a sheet or a dialog).
class TextLink : public QLabel {
    Q_OBJECT
public:
    explicit TextLink(QWidget *parent = nullptr);
    void setLinkText(const QString &text);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// A small spinning ring (a progress indicator without a value). Without a colour of its own it
// takes the text colour of the button it turns in while that button works, the ink elsewhere
// (also in a disabled, busy button, whose faded colours would hide it).
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(int size, qreal lineWidth, QWidget *parent = nullptr);
    void setColor(const QColor &c);
    QColor color() const; // the colour it is drawn in
    QSize sizeHint() const override { return {size_, size_}; }
    // The ring at one moment of its turn, for a spinner drawn inside another control (an icon).
    static void paintRing(QPainter &p, const QRectF &box, qreal lineWidth, int angle, const QColor &color);
    // The ring (ringSize across) centred in an icon of iconSize.
    static QIcon ringIcon(QSize iconSize, int ringSize, qreal lineWidth, int angle, const QColor &color);
    static constexpr int kStepDegrees = 8; // per 16 ms frame

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int size_;
    qreal lineWidth_;
    QColor color_;
    int angle_ = 0;
    QTimer spin_;
};

// The app icon in a square with curved corners and a soft shadow; when the asset cannot be
// loaded, a box of the same shape with a lightning icon.
class AppIconTile : public QWidget {
    Q_OBJECT
public:
    AppIconTile(int size, QWidget *parent = nullptr);
    void setDark(bool dark);
    QSize sizeHint() const override { return {size_ + 24, size_ + 24}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int size_;
    bool dark_ = false;
    QImage icon_;
};

} // namespace vorlo
