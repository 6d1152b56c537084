#pragma once
// A plain page with a heading, for screens whose full form is not built yet. It is a
// platform::Screen: the heading is its accessible name.

#include "platform/kit/screen.h"

#include <QLabel>

namespace vorlo {

class PlaceholderPage : public platform::Screen {
    Q_OBJECT
public:
    PlaceholderPage(platform::ProviderContainer &container, const QString &heading, QWidget *parent = nullptr);
    QString heading() const { return heading_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString heading_;
    QMargins sideMargins_;
};

} // namespace vorlo
