#pragma once
// The change between the light and the dark look: a picture of the old look, taken just
// before the new theme is applied, laid over the view and faded out over 200 ms.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace vorlo {

class ThemeCrossFade : public QWidget {
    Q_OBJECT
public:
    // Covers view with a picture of how it looks now and starts the fade; it deletes itself
    // at the end. Call it before applying the new theme.
    static ThemeCrossFade *start(QWidget *view, int durationMs);

    double opacity() const { return opacity_; }
    QVariantAnimation *animation() const { return animation_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeCrossFade(QWidget *view, QPixmap picture, int durationMs);
    QPixmap picture_;
    double opacity_ = 1.0;
    QVariantAnimation *animation_;
};

} // namespace vorlo
