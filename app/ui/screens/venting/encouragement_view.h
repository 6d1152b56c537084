#pragma once
// EncouragementView: the farewell letter of the venting screen. A card in the form of a letter
// to "TO: YOU" with a postage stamp, the encouragement in large serif type and the companion's
// signature, on a soft gradient, tilted a little. It enters over 1.5 s: the card rises 100 px
// while fading in (0-70 %, ease-out cubic), the text fades in (50-100 %, ease-out) and the
// stamp springs in (70-100 %, elastic). The whole view is one tap target (onTap).
//
// The encouragement is set in the theme's font, with Gelasio (bundled, metric-compatible with
// Georgia) and then any serif as fallbacks for the characters it lacks.

#include "platform/kit/provider.h"

#include <QAbstractButton>
#include <QEasingCurve>

#include <functional>

class QVariantAnimation;

namespace vorlo {

class EncouragementView : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kEntranceMs = 1500;

    EncouragementView(platform::ProviderContainer &container, QString encouragement, bool isDark,
                      QWidget *parent = nullptr);
    ~EncouragementView() override;

    const QString &encouragement() const { return encouragement_; }
    bool isDark() const { return isDark_; }
    std::function<void()> onTap;

    // The entrance, 0..1 (tests and the gallery set it).
    double progress() const;
    void setProgress(double value);
    double cardSlide() const;
    double contentOpacity() const;
    double stampScale() const;

    // The letter's serif families, in order.
    static QStringList letterFamilies();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintCard(QPainter &p, const QRectF &card);
    void paintStamp(QPainter &p, const QRectF &stamp, const QColor &colour);

    platform::ProviderContainer &container_;
    QString encouragement_;
    bool isDark_;
    QVariantAnimation *mainController_;
};

} // namespace vorlo
