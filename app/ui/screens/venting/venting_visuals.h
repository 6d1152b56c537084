#pragma once
// The painted parts of the venting screen: the liquid orb (five drifting translucent blobs
// under a blurred pane), the drifting background glows, the hold-to-speak button and the
// round call buttons. Each takes its state from the screen and only paints it.
//
// The blur is cheap: the blobs are drawn into a small offscreen image (a quarter of the pane's
// size), softened by scaling down and up again, and drawn scaled to the pane; no full-size blur
// runs per frame.

#include "app/ui/theme/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>

namespace vorlo {

class ImplicitAnimation;

// Phase: the value of the screen's 4 s repeating animation, 0..1 (φ = 2π × phase).
class LiquidOrb : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 220;
    // The blurred pane is 1.4 times the orb: the widget holds all of it.
    static constexpr int kPaneSize = 308;

    explicit LiquidOrb(QWidget *parent = nullptr);

    struct Look {
        QColor accent;
        bool dark = false;
        bool processing = false;
        bool willCancel = false;
        bool swelling = false; // microphone on or recording: the level swells the orb
        double audioLevel = 0;
        double phase = 0;
        double opacity = 1; // the intro fade
    };
    void setLook(const Look &look);
    const Look &look() const { return look_; }
    double scale() const;

    // The blob colours (1..5) for a look, with their opacities applied.
    static QList<QColor> blobColours(const Look &look);

    QSize sizeHint() const override { return {kPaneSize, kPaneSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look look_;
};

class LiquidBackground : public QWidget {
    Q_OBJECT
public:
    explicit LiquidBackground(QWidget *parent = nullptr);
    void setLook(bool dark, double phase);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kBlueGlow = 450;
    static constexpr int kPurpleGlow = 500;
    bool dark_ = false;
    double phase_ = 0;
    QImage blueGlow_, purpleGlow_; // made for one theme and pixel ratio
    bool glowDark_ = false;
    double glowRatio_ = 0;
};

// The hold-to-speak circle: raw pointer down, move and up (in global coordinates, since the
// button grows under the pointer); 80 across, 100 while recording (200 ms). The keyboard
// toggles it instead: a press starts a recording, the next one ends it; the screen gives
// assistive technology the same press and the drags' ends as actions.
class HoldToSpeakButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIdleSize = 80;
    static constexpr int kRecordingSize = 100;

    explicit HoldToSpeakButton(QWidget *parent = nullptr);

    struct Look {
        bool dark = false;
        bool recording = false;
        bool willCancel = false;
        bool willSwitchToText = false;
    };
    void setLook(const Look &look);
    const Look &look() const { return look_; }
    double currentDiameter() const;

    std::function<void(QPointF)> onPointerDown;
    std::function<void(QPointF)> onPointerMove;
    std::function<void()> onPointerUp;
    std::function<void()> onToggle; // keyboard / assistive technology

    QSize sizeHint() const override { return {kRecordingSize + 60, kRecordingSize + 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void hideEvent(QHideEvent *event) override;

private:
    Look look_;
    ImplicitAnimation *diameter_;
    bool held_ = false;
};

// Text painted in any colour (the style sheet fixes a QLabel's colour): wrapped to its width,
// at most maxLines lines with an ellipsis on the last (0: no limit). Read by screen readers as
// static text.
class PaintedLabel : public QWidget {
    Q_OBJECT
public:
    explicit PaintedLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return text_; }
    void setStyle(const QFont &font, const QColor &colour, Qt::Alignment alignment = Qt::AlignCenter, int maxLines = 0,
                  double lineHeight = 1.0);
    QColor colour() const { return colour_; }
    QFont textFont() const { return font_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Keeps the minimum height at the wrapped height for the current width: layouts inside a
    // scroll area otherwise size it for a guessed width and clip the last lines.
    void fitHeight();
    // Lines of the text at a width (elided at maxLines).
    QStringList linesFor(int width) const;
    QString text_;
    QFont font_;
    QColor colour_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    int maxLines_ = 0;
    double lineHeight_ = 1.0;
};

// A round button with a fill, an optional border and an icon. With animateLookChanges(ms) a
// new look comes in over that time: the colours pass from the old look's to the new one's,
// the icon itself changes at once.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill, border;
        AppIcon icon = AppIcon::Mic;
        QColor iconColour;
        int iconSize = 24;
        double borderWidth = 2;
        bool operator==(const Look &) const = default;
    };

    RoundIconButton(int diameter, QWidget *parent = nullptr);
    void setLook(const QColor &fill, const QColor &border, AppIcon icon, const QColor &iconColour, int iconSize,
                 double borderWidth = 2);
    void animateLookChanges(int ms);
    // The look as drawn now: during a change, between the old look and the new one.
    Look shownLook() const;
    AppIcon iconKind() const { return look_.icon; }
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int diameter_;
    Look from_, look_;
    ImplicitAnimation *change_ = nullptr; // 0 the old look .. 1 the new one
};

} // namespace vorlo
