#pragma once
// The phone-sized top-level window. App draws into appArea(), which is exactly the phone's
// screen: 390 x 844 upright, 844 x 390 turned to landscape. A small host menu above it carries
// the landscape toggle (Ctrl+L) and the home-screen quick actions; it appears just after the
// app's first frame, which it would otherwise slow.

#include <QAction>
#include <QMainWindow>
#include <QSize>
#include <QStringList>

namespace vorlo::host {

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    static QSize portraitSize() { return {390, 844}; }
    // The shortcut items on the app icon: type and title.
    static const QList<QPair<QString, QString>> &quickActionItems();

    explicit HostWindow(QWidget *parent = nullptr);

    QWidget *appArea() const { return area_; }
    bool isLandscape() const { return landscape_; }
    void setLandscape(bool landscape);
    void toggleLandscape() { setLandscape(!landscape_); }
    // Shows a hidden or minimised window and puts it in front.
    void bringToFront();

    QAction *landscapeAction() const { return landscapeAction_; }
    QList<QAction *> quickActions() const { return quickActions_; }
    // Puts the host menu (Device: landscape, quick actions, quit) above the phone's screen;
    // once, after the app's first frame.
    void showMenu();
    bool isMenuShown() const { return menuShown_; }

signals:
    void landscapeChanged(bool landscape);
    void quickActionChosen(const QString &type);

private:
    QWidget *area_;
    QAction *landscapeAction_;
    QList<QAction *> quickActions_;
    QAction *quitAction_;
    bool landscape_ = false;
    bool menuShown_ = false;
};

} // namespace vorlo::host
