#pragma once
// DailySummaryService: from 08:00 each day, the AI review of the previous day, written once per
// day and account; and the daily reminder at 08:00 local time (notification 100) that
// announces it. The analysis screen calls DailySummaryNotifier::loadAll and then
// checkAndGenerate each time it is created.
//
// "Yesterday" is the calendar day before today, so the day after a daylight-saving change gets
// its summary too. The day's check is marked under the account's own "<user>_last_summary_check",
// also after a failed generation (the daily summary screen can still generate it when opened).
//
// The reminder repeats at 08:00 in the user's time zone, whatever the offset of the day. Its
// payload is the empty text; the scheduler passes a tap on it on, and the root shell then
// brings the app to the front on the analysis tab.

#include "app/data/services/ai_service.h"
#include "platform/kit/local_notifications.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace vorlo {

class DailySummaryService {
public:
    static constexpr int kReminderId = 100;
    static constexpr int kCheckHour = 8;

    // notifications: the shared facility unless a test gives another.
    explicit DailySummaryService(std::shared_ptr<AIService> ai, platform::LocalNotifications *notifications = nullptr);

    // Reads the language, the summary map, the task list and the storage from the container.
    // Completes once the check is over (a summary generated and stored, or nothing to do).
    QFuture<void> checkAndGenerate(platform::ProviderContainer &container);
    // Cancels and schedules notification 100 every day at 08:00 local, in Chinese for exactly "zh".
    QFuture<void> scheduleDailyReminder(const QString &languageCode);
    // Sets the facility up (permissions for alert, sound and badge; no tap handler), once.
    QFuture<void> initializeNotifications();

    struct ReminderTexts {
        QString title;
        QString body;
        QString channelName;
        QString channelDescription;
    };
    static ReminderTexts reminderTexts(const QString &languageCode);

private:
    std::shared_ptr<AIService> ai_;
    platform::LocalNotifications *notifications_;
};

// Rebuilt whenever the AI client or the task list changes.
extern const platform::Provider<std::shared_ptr<DailySummaryService>> dailySummaryServiceProvider;

} // namespace vorlo
