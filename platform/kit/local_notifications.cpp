/*
 * Sends notification requests to the desktop over D-Bus without waiting for replies and turns each
 * reply into the end of a future. A successful Notify reply stores the server's number under our
 * id in shown_; later calls use it to replace or close the notification, and incoming signals are
 * matched against it. Daily schedules live in daily_ and share one single-shot timer: armTimer()
 * picks the wait, checkSchedules() moves due entries on, shows them and arms the timer again.
 * Pending replies belong to the object, so their callbacks do not run once it is gone.
 */
#include "platform/kit/local_notifications.h"

#include "platform/base/app_lifecycle.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/future_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>

#include <stdexcept>
#include <thread>
#include <utility>

namespace vorlo::platform {

namespace {

constexpr int kMaxTimerWaitMs = 60 * 1000;

// Gives the freedesktop urgency byte: 0 is low, 1 normal, 2 critical. TimeSensitive and Critical
// share 2 because the scale ends there.
uchar urgencyOf(InterruptionLevel level)
{
    switch (level) {
    case InterruptionLevel::Passive:
        return 0;
    case InterruptionLevel::Active:
        return 1;
    case InterruptionLevel::TimeSensitive:
    case InterruptionLevel::Critical:
        return 2; // shown even while the desktop holds other notifications back
    }
    // Reached only by a value outside the enumerators, which then counts as normal.
    return 1;
}

} // namespace

namespace {

// Joined by instance(), or at exit when nothing asked for the bus.
std::jthread &busOpener()
{
    // Starts without a thread, so joinable() stays false until connectAhead() assigns one.
    static std::jthread opener;
    return opener;
}

} // namespace

void LocalNotifications::connectAhead()
{
    static bool started = false;
    // exchange() sets the flag and returns its old value: the first call sees false and goes on,
    // later ones see true and leave.
    if (std::exchange(started, true))
        return;
    // The returned connection can be dropped: QtDBus keeps the session bus connection for the
    // process, and later sessionBus() calls get the same one.
    busOpener() = std::jthread([] { QDBusConnection::sessionBus(); });
}

LocalNotifications &LocalNotifications::instance()
{
    static LocalNotifications *shared = [] {
        // Waits for a running opener, so that sessionBus() below finds its work done. Without
        // connectAhead() there is nothing to join and the bus is opened here, on the caller's
        // thread.
        if (busOpener().joinable())
            busOpener().join();
        // Lives for the run. It is made while the first screen is built, and nothing it shows
        // can be tapped before that screen is drawn: the wait for the bus comes after it.
        return new LocalNotifications(QDBusConnection::sessionBus(), QStringLiteral("Vorlo"), nullptr,
                                      Taps::HeardAfterFirstFrame);
    }();
    return *shared;
}

LocalNotifications::LocalNotifications(const QDBusConnection &connection, QString appName, QObject *parent)
    : LocalNotifications(connection, std::move(appName), parent, Taps::HeardNow)
{}

LocalNotifications::LocalNotifications(QDBusConnection connection, QString appName, QObject *parent, Taps taps)
    : QObject(parent), connection_(std::move(connection)), appName_(std::move(appName))
{
    // One shot per wait, since the right wait differs each time; checkSchedules() arms the next
    // one.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LocalNotifications::checkSchedules);
    if (taps == Taps::HeardNow)
        listenForTaps();
    else
        afterNextFrameSettled(
            this, [this] { listenForTaps(); }, 0);
}

void LocalNotifications::listenForTaps()
{
    if (!connection_.isConnected())
        return;
    // The SLOT strings are matched by name and argument types at run time, so renaming a slot or
    // changing its parameters must be repeated here and in the destructor; the compiler will not
    // notice a mismatch.
    connection_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    connection_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

LocalNotifications::~LocalNotifications()
{
    if (connection_.isConnected()) {
        connection_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                               QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                               SLOT(onActionInvoked(uint, QString)));
        connection_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                               QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                               SLOT(onNotificationClosed(uint, uint)));
    }
}

bool LocalNotifications::hasBus() const { return connection_.isConnected(); }

// Tells "nobody is there" from a real refusal. The callers log these names as a skipped call,
// while in show() another error becomes an exception in the future.
bool LocalNotifications::isAbsentService(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

void LocalNotifications::logAbsent(const QString &what)
{
    debugLog(QStringLiteral("LocalNotifications: no notification service, %1 skipped").arg(what));
}

// Asks for the capabilities merely to see whether something answers; the list itself is not read.
// An error gives false, never an exception.
QFuture<bool> LocalNotifications::probe(const QString &what)
{
    if (!hasBus()) {
        logAbsent(what);
        return ready(false);
    }
    // Shared because a QPromise cannot be copied and must outlive this function until the reply
    // arrives. If the callback is dropped with the object, the unfinished promise cancels its
    // future, which then has no result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                    QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, promise, what](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) {
            const auto err = w->error();
            if (isAbsentService(err.name()))
                logAbsent(what);
            else
                debugLog(QStringLiteral("LocalNotifications: %1: %2").arg(what, err.message()));
            promise->addResult(false);
        } else {
            promise->addResult(true);
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<bool> LocalNotifications::initialize(const NotificationSettings &settings, TapHandler onTap)
{
    settings_ = settings;
    if (onTap)
        tapHandler_ = std::move(onTap);
    // When nothing is requested the service is not contacted, and the answer tells only whether
    // the bus is connected.
    if (settings.requestAlert || settings.requestSound || settings.requestBadge || settings.requestProvisional
        || settings.requestCritical)
        return requestPermission();
    return ready(hasBus());
}

QFuture<bool> LocalNotifications::requestPermission() { return probe(QStringLiteral("permission request")); }

bool LocalNotifications::presentNow(const NotificationDetails &details) const
{
    // A cleared alert blocks the notification in front and in the background alike. Otherwise the
    // settings count only while the app is Resumed, where one of the three is enough: presentList
    // alone still shows it.
    if (!details.alert)
        return false;
    if (AppLifecycle::instance().state() != AppLifecycleState::Resumed)
        return true;
    return settings_.presentAlert || settings_.presentBanner || settings_.presentList;
}

QFuture<void> LocalNotifications::show(int id, const QString &title, const QString &body,
                                       const NotificationDetails &details, const std::optional<QString> &payload)
{
    const QString what = QStringLiteral("show %1").arg(id);
    if (!hasBus()) {
        logAbsent(what);
        return readyVoid();
    }
    if (!presentNow(details)) {
        debugLog(QStringLiteral("LocalNotifications: %1 not presented in the foreground").arg(what));
        return readyVoid();
    }
    const bool foreground = AppLifecycle::instance().state() == AppLifecycleState::Resumed;
    // In the background details.sound decides alone; in the foreground presentSound must agree.
    // With sound true and presentSound false, a Resumed app shows the notification silently.
    const bool sound = details.sound && (!foreground || settings_.presentSound);

    QVariantMap hints;
    // The urgency hint must travel as a D-Bus byte; a plain int would be sent as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgencyOf(details.level)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vorlo"));
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    if (!details.channelId.isEmpty())
        hints.insert(QStringLiteral("x-vorlo-channel"), details.channelId);

    const auto it = shown_.find(id);
    // Zero asks for a new notification. If id 7 is on screen as server number 42, 42 is sent and
    // that one is replaced; once its close was reported the entry is gone and 0 is sent.
    const uint replaces = it == shown_.end() ? 0u : it->second.serverId;

    // The arguments follow the order and types of Notify: name, replaced number, icon, title,
    // body, actions as key and label pairs, hints, timeout. The timeout of -1 leaves the duration
    // to the server.
    auto msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                              QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // A click on the notification is its "default" action; servers do not draw it as a button.
    msg << appName_ << replaces << QString() << title << body << QStringList{QStringLiteral("default"), QString()}
        << hints << -1;

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, promise, id, payload, what](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                // The typed reply also turns an answer that does not carry a uint into an error,
                // so value() below is a real server number.
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    const auto err = reply.error();
                    if (isAbsentService(err.name())) {
                        logAbsent(what);
                    } else {
                        promise->setException(std::make_exception_ptr(
                            std::runtime_error((err.name() + QStringLiteral(": ") + err.message()).toStdString())));
                    }
                } else {
                    // Recorded only on success, so a failed replacement keeps the earlier number
                    // and payload.
                    shown_[id] = Shown{reply.value(), payload};
                }
                promise->finish();
            });
    return promise->future();
}

QFuture<void> LocalNotifications::scheduleDaily(int id, const QString &title, const QString &body, QTime timeOfDay,
                                                const NotificationDetails &details,
                                                const std::optional<QString> &payload, const QTimeZone &zone)
{
    const QString what = QStringLiteral("daily schedule %1").arg(id);
    // An invalid time or zone completes normally and leaves an existing schedule of this id
    // untouched.
    if (!timeOfDay.isValid() || !zone.isValid()) {
        debugLog(QStringLiteral("LocalNotifications: %1 has no valid time").arg(what));
        return readyVoid();
    }
    return whenFinished(probe(what), this, [this, id, title, body, timeOfDay, details, payload, zone](QFuture<bool> f) {
        // A cancelled probe has no result to read, so the count is checked before result().
        if (f.resultCount() == 0 || !f.result())
            return;
        // The first firing is computed when the probe has answered, not when scheduleDaily() was
        // called.
        Schedule s{title, body, timeOfDay, details, payload, zone, nextOccurrence(Clock::now(), timeOfDay, zone)};
        daily_[id] = std::move(s);
        armTimer();
    });
}

QFuture<void> LocalNotifications::cancel(int id)
{
    // The schedule goes before the bus is checked, so it is forgotten even without a service.
    // Arming again matters because this may have been the soonest entry or the last one.
    daily_.erase(id);
    armTimer();
    const auto it = shown_.find(id);
    if (!hasBus()) {
        logAbsent(QStringLiteral("cancel %1").arg(id));
        return readyVoid();
    }
    if (it == shown_.end())
        return readyVoid();
    // Copied first, because erasing invalidates the iterator. The entry goes before the reply
    // comes, so a show() of this id meanwhile starts a new notification. A failed close is logged
    // and the future still completes normally.
    const uint serverId = it->second.serverId;
    shown_.erase(it);
    auto msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                              QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
    msg << serverId;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, promise, id](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) {
            const auto err = w->error();
            if (isAbsentService(err.name()))
                logAbsent(QStringLiteral("cancel %1").arg(id));
            else
                debugLog(QStringLiteral("LocalNotifications: cancel %1: %2").arg(id).arg(err.message()));
        }
        promise->finish();
    });
    return promise->future();
}

void LocalNotifications::onActionInvoked(uint serverId, const QString &actionKey)
{
    for (const auto &[id, shown] : shown_) {
        // Numbers that are not in shown_, such as those of another application's notifications,
        // fall through without a tap.
        if (shown.serverId != serverId)
            continue;
        // The response holds copies and the loop ends right after, so the handler may call
        // cancel() and change shown_.
        deliverTap(NotificationResponse{id, shown.payload, actionKey});
        return;
    }
}

void LocalNotifications::deliverTap(const NotificationResponse &response)
{
    if (tapHandler_)
        tapHandler_(response);
}

void LocalNotifications::onNotificationClosed(uint serverId, uint /*reason*/)
{
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->second.serverId == serverId) {
            shown_.erase(it);
            return;
        }
    }
}

QDateTime LocalNotifications::nextOccurrence(const QDateTime &after, QTime timeOfDay, const QTimeZone &zone)
{
    // The calendar date is taken in the schedule's zone, which can differ from the date in the
    // zone of `after`.
    QDate date = after.toTimeZone(zone).date();
    // Tries that date and the two after it. For 09:00, an `after` of Monday 10:00 rejects Monday
    // and returns Tuesday 09:00; exactly Monday 09:00 does too, as the comparison is strict.
    for (int i = 0; i < 3; ++i, date = date.addDays(1)) {
        QDateTime at(date, timeOfDay, zone);
        if (!at.isValid()) {
            // The time falls into a daylight-saving gap: the first instant after the gap.
            const auto transition = zone.nextTransition(date.startOfDay(zone));
            // Searching from the start of the day finds that day's change: if clocks jump from
            // 02:00 to 03:00, a 02:30 schedule fires at 03:00. Without a known transition the next
            // date is tried.
            if (!transition.atUtc.isValid())
                continue;
            at = transition.atUtc.toTimeZone(zone);
        }
        if (at > after)
            return at;
    }
    // An invalid time means no occurrence was found; checkSchedules() passes over such entries.
    return {};
}

std::optional<QDateTime> LocalNotifications::nextFireTime(int id) const
{
    const auto it = daily_.find(id);
    if (it == daily_.end())
        return std::nullopt;
    return it->second.next;
}

// Reports the full wait armTimer() set, not the time left of it.
int LocalNotifications::timerIntervalMs() const { return timer_.isActive() ? timer_.interval() : -1; }

void LocalNotifications::armTimer()
{
    if (daily_.empty()) {
        timer_.stop();
        return;
    }
    const QDateTime now = Clock::now();
    // Starts from the cap and takes the soonest schedule: one due in 20 s gives 20000, one due in
    // 90 s gives 60000, and one already past gives 0 instead of a negative wait. The cap also
    // keeps the cast to int in range.
    qint64 wait = kMaxTimerWaitMs;
    for (const auto &[id, s] : daily_)
        wait = std::min(wait, std::max<qint64>(0, now.msecsTo(s.next)));
    timer_.start(static_cast<int>(wait));
}

void LocalNotifications::checkSchedules()
{
    const QDateTime now = Clock::now();
    for (auto &[id, s] : daily_) {
        if (!s.next.isValid() || s.next > now)
            continue;
        // Advanced from now instead of from the old moment, so three missed days give one
        // notification. It moves before show(), so a failed or unpresented firing is not retried
        // until the next occurrence.
        s.next = nextOccurrence(now, s.timeOfDay, s.zone);
        const int firing = id;
        whenFinished(show(id, s.title, s.body, s.details, s.payload), this, [firing](QFuture<void> f) {
            try {
                // The future is already finished here, so this does not block; it rethrows the
                // exception show() stored, which is then logged.
                f.waitForFinished();
            } catch (const std::exception &e) {
                debugLog(QStringLiteral("LocalNotifications: daily %1 failed: %2").arg(firing).arg(errorText(e)));
            }
        });
    }
    // Needed even when nothing was due, as after a capped wait; otherwise the single-shot timer
    // would stay idle.
    armTimer();
}

} // namespace vorlo::platform
