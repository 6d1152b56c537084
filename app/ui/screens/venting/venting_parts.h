#pragma once
// The pieces only the venting screen uses: the result card's panel, the quotation mark and
// the glowing accept pill, the screen's own texts and its colour helper.

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace vorlo::detail {

inline const QString kVentingLinkFailure = QStringLiteral("连接失败，请重试");
inline const QString kVentingNeedMic = QStringLiteral("需要麦克风权限才能使用陪伴模式");

// The colour at this opacity of its own opacity.
QColor ventingFade(QColor c, double opacity);

// The result card's panel: a faint white fill on dark, white with a soft shadow on light.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The quotation mark between two short lines that fade towards the edges.
class QuoteMark : public QWidget {
public:
    explicit QuoteMark(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The accept button: a glowing white pill with bold text, entering over 600 ms (fade and a
// 20 px rise).
class GlowPill : public QPushButton {
public:
    explicit GlowPill(QWidget *parent);
    double entrance = 1.0;
    // The style sheet's button metrics do not apply: the pill paints itself.
    QSize sizeHint() const override { return {240, 72}; }
    QSize minimumSizeHint() const override { return {120, 72}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vorlo::detail
