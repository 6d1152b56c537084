#pragma once
// A plain page with a heading, for screens whose full form is not built yet.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace vorlo {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &heading, QWidget *parent = nullptr);
    QString heading() const { return heading_; }

private:
    QString heading_;
};

} // namespace vorlo
