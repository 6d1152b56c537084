#pragma once
// CustomLoadingOverlay: the full-screen waiting view: a pulsing circle with sparkles, a
// message and one of three encouraging quotes, chosen when the view opens and kept while it
// is open. Callers show it as a full-screen page and remove it when the work is done.
//
// Only the circle redraws on each frame of the 2-second pulse (95 % to 105 % and back).

#include "platform/kit/screen.h"

#include <functional>

class QLabel;
class QVariantAnimation;

namespace vorlo {

class CustomLoadingOverlay : public platform::Screen {
    Q_OBJECT
public:
    CustomLoadingOverlay(platform::ProviderContainer &container, const QString &message, QWidget *parent = nullptr);
    ~CustomLoadingOverlay() override;

    // The string-table key of the quote shown ("quote_1" .. "quote_3").
    QString quoteKey() const { return quoteKey_; }
    QLabel *quoteLabel() const { return quote_; }
    QLabel *messageLabel() const { return message_; }
    // The pulse's current value 0..1.
    double pulse() const;
    QWidget *circle() const { return circle_; }

    // Picks a quote number 1..3; tests replace it (an empty function restores the random one).
    static void setQuotePicker(std::function<int()> picker);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString quoteKey_;
    QWidget *circle_;
    QLabel *message_;
    QLabel *quote_;
    QVariantAnimation *pulse_;
    bool dark_ = false;
};

} // namespace vorlo
