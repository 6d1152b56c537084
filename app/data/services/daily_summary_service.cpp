/*
 * Runs the once-a-day check that has the AI summarize yesterday, and keeps a repeating local
 * notification scheduled. checkAndGenerate first renews the reminder, then passes a row of early
 * exits (too early, no store, already checked, summary present) before it asks the AI service. The
 * check mark in the account's store is what keeps a second call on the same day from asking again.
 * The asynchronous parts capture what they need by value and not the service, because the provider
 * at the end replaces the service whenever the task list changes.
 */
#include "app/data/services/daily_summary_service.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>

namespace vorlo {

using platform::debugLog;

namespace {

// Marks the shared facility as set up for the reminder: once per facility, so once per process.
const char *kInitializedProperty = "vorloDailySummaryReady";

// Turns the outcome of a finished future into text: empty when no exception is stored in it. It
// would block on a future still running, so it is called from a finished handler.
QString errorText(const QFuture<void> &f)
{
    try {
        // waitForFinished is not const, so it is called on a copy; the copy shares the same state
        // and rethrows the stored exception.
        QFuture<void>(f).waitForFinished();
        return {};
    } catch (const std::exception &e) {
        return platform::errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

DailySummaryService::DailySummaryService(std::shared_ptr<AIService> ai, platform::LocalNotifications *notifications)
    : ai_(std::move(ai)), notifications_(notifications ? notifications : &platform::LocalNotifications::instance())
{}

DailySummaryService::ReminderTexts DailySummaryService::reminderTexts(const QString &languageCode)
{
    const AppText text(AppStrings::shownLanguage(languageCode));
    // The order must match the members of ReminderTexts: title, body, channel name, channel
    // description. All four are strings, so a swap would still compile.
    return {text.tr(QStringLiteral("daily_summary_notification_title")),
            text.tr(QStringLiteral("daily_summary_notification_body")),
            text.tr(QStringLiteral("daily_summary_channel")), text.tr(QStringLiteral("daily_summary_channel_desc"))};
}

QFuture<void> DailySummaryService::initializeNotifications()
{
    // The mark sits on the facility and not on this object, so a service rebuilt by the provider
    // finds it and does not initialize again. It is set before initialize answers, which keeps a
    // call made meanwhile from starting a second one.
    if (notifications_->property(kInitializedProperty).toBool())
        return platform::readyVoid();
    // Time zones come from the system's database through QTimeZone; nothing to load.
    notifications_->setProperty(kInitializedProperty, true);
    return platform::whenFinished(notifications_->initialize(platform::NotificationSettings{}), notifications_,
                                  [](const QFuture<bool> &) {});
}

QFuture<void> DailySummaryService::scheduleDailyReminder(const QString &languageCode)
{
    // The handlers below use this pointer and the texts, never the service, which may be gone
    // before they run.
    platform::LocalNotifications *notifications = notifications_;
    const ReminderTexts texts = reminderTexts(languageCode);
    // Three steps in strict order: initialize, cancel, schedule. The first two outcomes are not
    // looked at, so a cancel that fails still leads to scheduling; only the last step's error is
    // logged.
    return platform::whenFinished(
        initializeNotifications(), notifications, [notifications, texts](const QFuture<void> &) {
            return platform::whenFinished(
                notifications->cancel(kReminderId), notifications, [notifications, texts](const QFuture<void> &) {
                    platform::NotificationDetails details;
                    details.alert = true;
                    details.badge = true;
                    details.sound = true;
                    details.level = platform::InterruptionLevel::Active;
                    details.channelId = QStringLiteral("daily_summary_reminder");
                    details.channelName = texts.channelName;
                    details.channelDescription = texts.channelDescription;
                    const QTime at(kCheckHour, 0);
                    return platform::whenFinished(
                        notifications->scheduleDaily(kReminderId, texts.title, texts.body, at, details, QString(),
                                                     QTimeZone::systemTimeZone()),
                        notifications, [at](const QFuture<void> &f) {
                            const QString error = errorText(f);
                            if (error.isEmpty())
                                debugLog(QStringLiteral("📅 Daily reminder scheduled for %1:%2")
                                             .arg(at.hour())
                                             .arg(at.minute(), 2, 10, QLatin1Char('0')));
                            else
                                debugLog(QStringLiteral("❌ Failed to schedule daily reminder: ") + error);
                        });
                });
        });
}

QFuture<void> DailySummaryService::checkAndGenerate(platform::ProviderContainer &container)
{
    const QString language = container.read(localeProvider);
    // Done before the hour check, so a call at 07:00 renews the reminder too. Its future is
    // dropped: the check does not wait for it.
    scheduleDailyReminder(language);

    const QDateTime now = platform::Clock::now().toLocalTime();
    // At 07:59 the hour is 7 and the check ends without a mark, so a later call the same day still
    // runs it.
    if (now.time().hour() < kCheckHour)
        return platform::readyVoid();
    const auto storage = container.read(storageServiceProvider);
    const auto store = storage ? storage->store() : nullptr;
    if (!store) {
        debugLog(QStringLiteral("DailySummaryService: store not open, no check"));
        return platform::readyVoid();
    }
    const QString checkKey = storage->userKey(QStringLiteral("last_summary_check"));
    const QString todayKey = DailySummary::dateKey(now.date());
    try {
        if (store->getString(checkKey) == todayKey)
            return platform::readyVoid();
    } catch (const std::exception &) {
        // A value of another type is no mark; it is replaced below.
    }
    const QDate yesterday = now.date().addDays(-1);
    const QString yesterdayKey = DailySummary::dateKey(yesterday);

    // Store and key are fixed now. A check begun at 23:59 on 5 May that ends after midnight still
    // marks 5 May, and 6 May gets its own check.
    auto markChecked = [store, checkKey, todayKey] { store->setString(checkKey, todayKey); };
    // This sees only summaries already in the provider's state, so they must be loaded before this
    // method is called; otherwise a stored one would be generated anew.
    if (container.read(dailySummaryProvider).count(yesterdayKey)) {
        markChecked();
        return platform::readyVoid();
    }
    // The holder of the account current now: a late result is stored for that account.
    const auto notifier = container.notifier(dailySummaryProvider);
    QFuture<DailySummary> generated;
    try {
        generated = ai_->generateDailySummary(container.read(taskListProvider), yesterday.startOfDay(), language);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Failed to generate daily summary: ") + platform::errorText(e));
        markChecked();
        return platform::readyVoid();
    }
    // The application object is the context, so the result is still stored when this service has
    // been replaced while the AI was working.
    return platform::whenFinished(
        generated, QCoreApplication::instance(), [notifier, markChecked](QFuture<DailySummary> f) {
            try {
                // No result means failure or cancellation. A failure is rethrown by the wait; a
                // plain cancellation stores no exception, so one is thrown here to reach the same
                // log line.
                if (f.resultCount() == 0) {
                    QFuture<DailySummary>(f).waitForFinished(); // rethrows the failure
                    throw std::runtime_error("cancelled");
                }
                notifier->addSummary(f.result());
            } catch (const std::exception &e) {
                debugLog(QStringLiteral("Failed to generate daily summary: ") + platform::errorText(e));
            } catch (...) {
                debugLog(QStringLiteral("Failed to generate daily summary: unknown error"));
            }
            // Reached after success and failure alike, as the handlers above catch everything.
            markChecked();
        });
}

const platform::Provider<std::shared_ptr<DailySummaryService>>
    dailySummaryServiceProvider("dailySummaryServiceProvider", [](platform::Ref &ref) {
        // The value is not used; watching it is what makes the provider rebuild when the tasks
        // change.
        ref.watch(taskListProvider);
        return std::make_shared<DailySummaryService>(ref.watch(aiServiceProvider));
    });

} // namespace vorlo
