#pragma once
// PageBar: the transparent bar at the top of a page: the leading control at the left (a back
// arrow, a close cross, or none), the centred title, and the trailing actions at the right,
// 8 from the edge. The title stays centred on the bar, clear of the wider side. The page
// connects back() to closing its route; pushed with RouteOptions::closesOnEscape, Escape does
// the same on a desktop. Every icon is drawn in the theme's ink colour and follows a light/dark
// change.
//
//   bar_ = new PageBar(this, PageBar::Leading::Close);
//   connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
//   auto *sound = bar_->addAction(QStringLiteral("soundButton"), AppIcon::Headphones);
//   ... in refresh(): bar_->setTitle(text, AppTheme::font(18, QFont::Bold)); bar_->setLanguage(language);
//
// A control that is no icon (a labelled pill) joins the trailing side with addTrailing(); the
// bar follows its size and whether it is shown. A page on a ground of its own gives its ink
// with setInk().

#include "app/ui/theme/app_icons.h"

#include <QColor>
#include <QList>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QLabel;

namespace vorlo {

class PageBar : public QWidget {
    Q_OBJECT
public:
    enum class Leading { Back, Close, None };
    static constexpr int kHeight = 56;
    static constexpr int kButtonSize = 48;
    explicit PageBar(QWidget *parent = nullptr, Leading leading = Leading::Back);

    void setTitle(const QString &title, const QFont &font);
    // A widget in the title's place (a search field). The bar becomes the field's row: as tall
    // as the field, with no insets at its ends, its controls kFieldRowButtonSize across and
    // kFieldRowSpacing from the field, which fills the width between them. The bar takes it over.
    static constexpr int kFieldRowButtonSize = 44;
    static constexpr int kFieldRowSpacing = 8;
    void setField(QWidget *field);
    // The leading control's accessible name follows the language ("zh" or other).
    void setLanguage(const QString &languageCode);
    // A trailing icon button, after those added before; the caller names it and connects it.
    QToolButton *addAction(const QString &objectName, AppIcon icon);
    // A control of its own at the far right, 16 from the edge, at its size hint.
    void addTrailing(QWidget *control);
    // The icons' colour instead of the theme's ink (none: the theme's).
    void setInk(const std::optional<QColor> &ink);
    QLabel *title() const { return title_; }
    // The back or close control; null with Leading::None.
    QToolButton *leadingButton() const { return leading_; }

signals:
    void back();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void arrange();
    int buttonSize() const { return field_ ? kFieldRowButtonSize : kButtonSize; }
    Leading kind_;
    QToolButton *leading_ = nullptr;
    QLabel *title_;
    QWidget *field_ = nullptr;
    QList<std::pair<QToolButton *, AppIcon>> actions_;
    QList<QWidget *> trailing_;
    std::optional<QColor> ink_;
};

} // namespace vorlo
