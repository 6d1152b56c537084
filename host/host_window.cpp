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

    QMenu *device = menuBar()->addMenu(QStringLiteral("&Device"));
    landscapeAction_ = device->addAction(QStringLiteral("&Landscape"));
    landscapeAction_->setCheckable(true);
    landscapeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    landscapeAction_->setShortcutContext(Qt::WindowShortcut);
    connect(landscapeAction_, &QAction::toggled, this, &HostWindow::setLandscape);

    QMenu *shortcuts = device->addMenu(QStringLiteral("&Quick Actions"));
    for (const auto &[type, title] : quickActionItems()) {
        const QString t = type;
        connect(shortcuts->addAction(title), &QAction::triggered, this, [this, t] { emit quickActionChosen(t); });
    }
    device->addSeparator();
    QAction *quit = device->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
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
