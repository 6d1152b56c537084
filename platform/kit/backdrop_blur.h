#pragma once
// Backdrop blur: what lies below a widget in its window, blurred. Qt Widgets cannot read
// back what is already on screen, so the picture is rendered anew from the widgets below
// (each ancestor's own background, then the siblings stacked under the next ancestor) and
// blurred in memory. Callers grab once (when shown, resized) and paint the picture.

#include <QImage>
#include <QRect>

#include <optional>

class QWidget;

namespace vorlo::platform {

// A Gaussian blur of the given sigma (the same in both directions), approximated by three
// box passes; edges repeat their outermost pixels. sigma <= 0 returns the image unchanged.
QImage gaussianBlur(const QImage &image, double sigma);

// What lies below w within rect (w's coordinates; empty: all of w), at the screen's pixel
// ratio, without w itself and without anything stacked above it.
QImage grabBelow(const QWidget *w, QRect rect = {});

// Both in one: the blurred picture of what lies below w.
QImage blurredBackdrop(const QWidget *w, double sigma, QRect rect = {});

// For widgets inside a scroll area (list rows): what lies below the scroll area's viewport,
// blurred, taken once and shared by every widget in it; taken anew when the viewport's size,
// place in its window or palette changes, or after invalidateSharedBackdrop. `origin` is the
// picture's top-left corner in w's coordinates (it follows scrolling). Outside a scroll area
// it is w's own blurredBackdrop at (0, 0). A picture of one colour (a plain page behind the
// list) gives that colour as `plain` (premultiplied ARGB32) and no image: the picture looks
// the same wherever a row stands.
struct SharedBackdrop {
    QImage image;
    QPoint origin;
    std::optional<quint32> plain;
};
std::optional<SharedBackdrop> sharedBlurredBackdrop(const QWidget *w, double sigma);
// What lies below w's scroll area changed: the next sharedBlurredBackdrop takes it anew.
void invalidateSharedBackdrop(const QWidget *w);

} // namespace vorlo::platform
