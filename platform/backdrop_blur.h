#pragma once
// Backdrop blur: what lies below a widget in its window, blurred. Qt Widgets cannot read
// back what is already on screen, so the picture is rendered anew from the widgets below
// (each ancestor's own background, then the siblings stacked under the next ancestor) and
// blurred in memory. Callers grab once (when shown, resized) and paint the picture.

#include <QImage>
#include <QRect>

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

} // namespace vorlo::platform
