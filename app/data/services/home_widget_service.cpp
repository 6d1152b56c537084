#include "app/data/services/home_widget_service.h"
#include "app/data/localization/app_strings.h"
#include "platform/base/display_text.h"

#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/home_widget.h"

#include <QCoreApplication>
#include <QPromise>
#include <algorithm>

namespace vorlo {

using platform::debugLog;

HomeWidgetService::Summary HomeWidgetService::summarize(const QList<Task> &tasks, const QDate &today)
{
    // A stored local start is read as it is (no conversion per task).
    Summary summary;
    const Task *next = nullptr;
    for (const auto &t : tasks) {
        if (t.isCompleted() || t.isAbandoned())
            continue;
        const QDateTime &start = t.scheduledStart();
        const QDate day = start.timeSpec() == Qt::LocalTime ? start.date() : start.toLocalTime().date();
        if (day != today)
            continue;
        ++summary.pending;
        if (!next || start < next->scheduledStart())
            next = &t;
    }
    if (next)
        summary.next = *next;
    return summary;
}

QFuture<void> HomeWidgetService::updateWidget(const QList<Task> &tasks, const QString &languageCode)
{
    return updateFromSummary(summarize(tasks, platform::Clock::now().date()), languageCode);
}

QFuture<void> HomeWidgetService::updateFromSummary(const Summary &summary, const QString &languageCode)
{
    const qsizetype openCount = summary.pending;
    const Task *next = summary.next ? &*summary.next : nullptr;
    const AppText text(AppStrings::shownLanguage(languageCode));
    const QString allClear = text.tr(QStringLiteral("widget_all_clear"));
    // The widget shows a line of it: a title of megabytes goes no further than its start.
    const QString nextTitle = next ? platform::displayText(next->title()) : allClear;
    const QString nextTime = next ? next->scheduledStart().toLocalTime().toString(QStringLiteral("HH:mm"))
                                  : QStringLiteral("--:--");
    try {
        auto &group = platform::HomeWidgetBridge::group(QString::fromLatin1(kAppGroupId));
        // Every key is set in memory now, in order, and persisted in that order, so a later
        // call always ends with its own values on disk.
        QList<QFuture<void>> writes;
        writes << group.setString(QStringLiteral("locale"), languageCode);
        writes << group.setString(QStringLiteral("label_pending"), text.tr(QStringLiteral("widget_pending")));
        writes << group.setString(QStringLiteral("label_tasks"), text.tr(QStringLiteral("widget_tasks")));
        writes << group.setString(QStringLiteral("label_up_next"), text.tr(QStringLiteral("widget_up_next")));
        writes << group.setString(QStringLiteral("label_no_tasks"), text.tr(QStringLiteral("widget_no_tasks")));
        writes << group.setString(QStringLiteral("label_all_clear"), allClear);
        writes << group.setInt(QStringLiteral("pending_count"), int(openCount));
        writes << group.setString(QStringLiteral("next_task_title"), nextTitle);
        writes << group.setString(QStringLiteral("next_task_time"), nextTime);
        const int count = static_cast<int>(openCount);
        // A watcher rather than then(context): a refresh still pending when the app quits is
        // simply dropped (Qt 6.4 asserts on a continuation whose context is gone).
        return platform::whenFinished(
            writes.last(), QCoreApplication::instance(), [writes, count, languageCode](const QFuture<void> &) {
                try {
                    // The writes finish in order, so all are done; a failed one stops the sequence
                    // here and no reload is asked for.
                    for (QFuture<void> w : writes)
                        w.waitForFinished();
                    if (!platform::HomeWidgetBridge::reloadWidget(QString::fromLatin1(kAppGroupId),
                                                                  QString::fromLatin1(kHomeWidgetKind)))
                        throw std::runtime_error("widget reload could not be requested");
                    debugLog(
                        QStringLiteral("📱 Home Widget updated: %1 pending (locale: %2)").arg(count).arg(languageCode));
                } catch (const std::exception &e) {
                    debugLog(QStringLiteral("❌ Error updating Home Widget: ") + platform::errorText(e));
                }
            });
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("❌ Error updating Home Widget: ") + platform::errorText(e));
        return platform::readyVoid();
    }
}

} // namespace vorlo
