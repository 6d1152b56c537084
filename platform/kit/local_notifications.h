#pragma once
// Local notifications on the desktop: the freedesktop notification service over D-Bus.
//
// One shared instance for the run (instance()). Each notification has our own integer id;
// showing an id again replaces the notification on screen. A click on a notification (its
// "default" action) reaches the one tap handler, which stays registered for the whole run once
// an initialize() has given one; initializations without a handler leave it in place.
//
// Daily schedules run on our own timer: each fires at the next occurrence of its time of day in
// its time zone, recomputed from the calendar date after every firing, so a change of day or of
// daylight-saving time keeps the wall-clock time. The timer never sleeps longer than a minute,
// so a suspended machine or a changed system clock catches up at the next wake. checkSchedules()
// is what the timer runs; tests drive it directly with an injected clock (platform/base/clock.h).
//
// Without a notification service (no session bus, or nobody owns the name) every call writes one
// debug line and does nothing else; it still completes normally.
//
// The operations are virtual so that a test double can stand in for the whole facility.

#include <QDBusConnection>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

namespace vorlo::platform {

// What initialize() asks for and how notifications are presented while the app is in front.
struct NotificationSettings {
    bool requestAlert = true;
    bool requestSound = true;
    bool requestBadge = true;
    bool requestProvisional = false;
    bool requestCritical = false;
    bool providesAppSettings = false;
    // Presentation while the app is in the foreground.
    bool presentAlert = true;
    bool presentBanner = true;
    bool presentList = true;
    bool presentSound = true;
    bool presentBadge = true;
};

enum class InterruptionLevel { Passive, Active, TimeSensitive, Critical };

struct NotificationDetails {
    bool alert = true;
    bool sound = true;
    bool badge = false;
    InterruptionLevel level = InterruptionLevel::Active;
    // Grouping on platforms with channels; the desktop uses the name as the category hint.
    QString channelId;
    QString channelName;
    QString channelDescription;
};

// A tapped notification.
struct NotificationResponse {
    int id = 0;
    std::optional<QString> payload;
    QString actionId; // "default" for a click on the notification itself
};

class LocalNotifications : public QObject {
    Q_OBJECT
public:
    using TapHandler = std::function<void(const NotificationResponse &)>;

    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

    // The shared instance, on the session bus.
    static LocalNotifications &instance();
    // Starts opening the session bus on a thread of its own, so that instance() (and anything
    // else on the bus) finds it open instead of waiting for the handshake on the caller's thread.
    // Later calls do nothing.
    static void connectAhead();

    // Own instances for tests: any connection, any application name.
    explicit LocalNotifications(const QDBusConnection &connection, QString appName = QStringLiteral("Vorlo"),
                                QObject *parent = nullptr);
    ~LocalNotifications() override;

    // Stores the presentation settings, keeps the tap handler when one is given (an empty one
    // leaves the registered handler in place) and asks for permission when the settings ask for
    // anything. Completes with whether notifications can be shown.
    virtual QFuture<bool> initialize(const NotificationSettings &settings, TapHandler onTap = {});
    // The desktop asks nobody: permission is granted when a notification service answers.
    virtual QFuture<bool> requestPermission();

    // Shows now. Fails (exception in the future) only when the service answers with an error
    // other than "not there".
    virtual QFuture<void> show(int id, const QString &title, const QString &body,
                               const NotificationDetails &details = {},
                               const std::optional<QString> &payload = std::nullopt);
    // Shows every day at timeOfDay in zone, from its next occurrence after now on; replaces a
    // schedule of the same id.
    virtual QFuture<void> scheduleDaily(int id, const QString &title, const QString &body, QTime timeOfDay,
                                        const NotificationDetails &details = {},
                                        const std::optional<QString> &payload = std::nullopt,
                                        const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Removes the notification from the screen and forgets its daily schedule.
    virtual QFuture<void> cancel(int id);

    // Runs every schedule whose moment has come (at most once each, however much was missed)
    // and re-arms the timer. What the timer calls.
    void checkSchedules();
    // The next firing of a daily schedule, or none.
    std::optional<QDateTime> nextFireTime(int id) const;
    bool hasTapHandler() const { return static_cast<bool>(tapHandler_); }
    // Hands a tapped notification to the registered handler (what a click on the desktop ends in).
    void deliverTap(const NotificationResponse &response);
    // The timer's next wait in ms, or -1 when idle (tests).
    int timerIntervalMs() const;

    // The next occurrence of timeOfDay in zone strictly after `after` (a time skipped by a
    // daylight-saving change moves to the first valid instant after it).
    static QDateTime nextOccurrence(const QDateTime &after, QTime timeOfDay, const QTimeZone &zone);

private slots:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        uint serverId = 0;
        std::optional<QString> payload;
    };
    struct Schedule {
        QString title;
        QString body;
        QTime timeOfDay;
        NotificationDetails details;
        std::optional<QString> payload;
        QTimeZone zone;
        QDateTime next;
    };

    enum class Taps { HeardNow, HeardAfterFirstFrame };
    LocalNotifications(QDBusConnection connection, QString appName, QObject *parent, Taps taps);
    // Starts hearing the service's taps and closes. It asks the bus who owns the service and
    // waits for the answer.
    void listenForTaps();
    bool hasBus() const;
    static bool isAbsentService(const QString &errorName);
    void logAbsent(const QString &what);
    QFuture<bool> probe(const QString &what);
    void armTimer();
    bool presentNow(const NotificationDetails &details) const;

    QDBusConnection connection_;
    QString appName_;
    NotificationSettings settings_;
    TapHandler tapHandler_;
    std::map<int, Shown> shown_;    // our id -> what the service knows
    std::map<int, Schedule> daily_; // our id -> its daily schedule
    QTimer timer_;
};

} // namespace vorlo::platform
