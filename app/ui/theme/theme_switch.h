#pragma once
// The on/off switch of the themes: a pill track with a round thumb, in the switch colours of
// the theme applied above it (no track outline). Checkable; toggles on click and Space.

#include <QAbstractButton>

namespace vorlo {

class ThemeSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vorlo
