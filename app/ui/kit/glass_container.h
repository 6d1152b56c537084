#pragma once
// GlassContainer: a frosted-glass frame around any content: what lies behind it blurred,
// a tint, a thin border (white at 15 % on the dark theme, black at 8 % on the light one), all
// clipped to rounded corners, then the padding and the child.
//
// The backdrop is taken from the widgets below; in a scroll area it is the viewport's, taken
// once and shared by every frame in it (platform::sharedBlurredBackdrop), so a long list does
// not take one per row. Behind the app's pages that is their plain background.

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QWidget>

namespace vorlo {

class GlassContainer : public QWidget {
    Q_OBJECT
public:
    struct Style {
        double borderRadius = 24;
        double blur = 10;
        double opacity = 0.4;
        QColor color; // the theme's glass fill when not given
        QMargins padding;
    };

    GlassContainer(QWidget *child, Style style, QWidget *parent = nullptr);
    // One style per theme, picked by the theme it is shown in (padding from the light one).
    GlassContainer(QWidget *child, Style light, Style dark, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // The child of a container made without one, built inside it (built in place it is styled
    // once); a container keeps its first child.
    void setChild(QWidget *child);
    const Style &style() const { return style_; }
    void setStyle(const Style &style);
    // Takes the backdrop anew (after what lies behind changed).
    void refreshBackdrop();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *child_;
    Style style_;
    Style darkStyle_;
    Style current_;
    bool themed_ = false;
    QImage backdrop_;
    QPoint backdropOrigin_;
    bool dark_ = false;
    bool stale_ = true;
};

} // namespace vorlo
