#pragma once
// PageBar: the transparent bar at the top of a pushed page: the back control at the left and
// a centred title. The page connects back() to closing its route; pushed with
// RouteOptions::closesOnEscape, Escape does the same on a desktop.

#include <QWidget>

class QLabel;
class QPushButton;

namespace vorlo {

class PageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    explicit PageBar(QWidget *parent = nullptr);

    void setTitle(const QString &title, const QFont &font);
    // The back control's accessible name follows the language ("zh" or other).
    void setLanguage(const QString &languageCode);
    QLabel *title() const { return title_; }
    QPushButton *backButton() const { return back_; }

signals:
    void back();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    QPushButton *back_;
    QLabel *title_;
};

} // namespace vorlo
