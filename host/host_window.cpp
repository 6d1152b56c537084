#include "host/host_window.h"

#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace vorlo::host {

const QList<QPair<QString, QString>> &HostWindow::quickActionItems()
{
    static const QList<QPair<QString, QString>> items = {
        {QStringLiteral("quick_focus"), QStringLiteral("Quick Focus")},
        {QStringLiteral("decision"), QStringLiteral("Decision")},
        {QStringLiteral("venting"), QStringLiteral("Venting")},
        {QStringLiteral("create_task"), QStringLiteral("New Task")},
    };
    return items;
}

HostWindow::HostWindow(QWidget *parent) : QMainWindow(parent), area_(new QWidget(this))
{
    setWindowTitle(QStringLiteral("Vorlo"));
    area_->setObjectName(QStringLiteral("appArea"));
    area_->setFixedSize(portraitSize());
    setCentralWidget(area_);
    // The window follows the phone's screen; the user cannot stretch a phone.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The actions belong to the window, so their shortcuts work from the start; the menu bar
    // that shows them comes after the app's first frame (its text and icons would cost that
    // frame a font of their own and the image plugins).
    landscapeAction_ = new QAction(QStringLiteral("&Landscape"), this);
    landscapeAction_->setCheckable(true);
    landscapeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    landscapeAction_->setShortcutContext(Qt::WindowShortcut);
    connect(landscapeAction_, &QAction::toggled, this, &HostWindow::setLandscape);
    for (const auto &[type, title] : quickActionItems()) {
        auto *action = new QAction(title, this);
        const QString t = type;
        connect(action, &QAction::triggered, this, [this, t] { emit quickActionChosen(t); });
        quickActions_ << action;
    }
    quitAction_ = new QAction(QStringLiteral("&Quit"), this);
    quitAction_->setShortcut(QKeySequence::Quit);
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
    addActions({landscapeAction_, quitAction_});
}

void HostWindow::showMenu()
{
    if (menuShown_)
        return;
    menuShown_ = true;
    QMenu *device = menuBar()->addMenu(QStringLiteral("&Device"));
    device->addAction(landscapeAction_);
    device->addMenu(QStringLiteral("&Quick Actions"))->addActions(quickActions_);
    device->addSeparator();
    device->addAction(quitAction_);
}

void HostWindow::setLandscape(bool landscape)
{
    if (landscape == landscape_)
        return;
    landscape_ = landscape;
    landscapeAction_->setChecked(landscape); // re-enters with no change
    area_->setFixedSize(landscape ? portraitSize().transposed() : portraitSize());
    emit landscapeChanged(landscape);
}

void HostWindow::bringToFront()
{
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
}

} // namespace vorlo::host
