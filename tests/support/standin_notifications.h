#pragma once
// A stand-in for the desktop's notification service: it speaks org.freedesktop.Notifications on
// a bus connection of the test's own and records what it was asked. publish() puts it on that
// bus under the service's name; withdraw() takes it off again.

#include "platform/kit/local_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vorlo::testing {

class StandInNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notified {
        QString app;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint assigned;
    };
    QList<Notified> notified;
    QList<uint> closed;
    int capabilityCalls = 0;

    bool publish(QDBusConnection &bus)
    {
        return bus.registerObject(QString::fromLatin1(platform::LocalNotifications::kPath), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && bus.registerService(QString::fromLatin1(platform::LocalNotifications::kService));
    }
    static void withdraw(QDBusConnection &bus)
    {
        bus.unregisterService(QString::fromLatin1(platform::LocalNotifications::kService));
        bus.unregisterObject(QString::fromLatin1(platform::LocalNotifications::kPath));
    }

    // The notification service's D-Bus names.
    // NOLINTBEGIN(readability-identifier-naming)
public slots:
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return {QStringLiteral("actions"), QStringLiteral("body")};
    }
    uint Notify(const QString &app, uint replaces, const QString & /*icon*/, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int /*timeout*/)
    {
        const uint id = replaces ? replaces : nextId_++;
        notified.append({app, replaces, summary, body, actions, hints, id});
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

    // NOLINTEND(readability-identifier-naming)

private:
    uint nextId_ = 41;
};

// Runs the event loop until done() holds or five seconds have passed (a safety net against a
// reply that never comes, not a measured time); true when it holds.
template <class F>
bool waitFor(F &&done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace vorlo::testing
