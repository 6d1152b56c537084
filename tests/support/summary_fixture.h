#pragma once
// Fixture of the daily summary suites: a preferences store in a temporary folder, the chat
// stand-in behind the AI client, a task list the test sets, a fixed language, an injected clock
// and a notifications facility that records what the reminder asks of it.

#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/daily_summary_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/local_notifications.h"
#include "standin_chat.h"
#include "standin_server.h"

#include <QCoreApplication>
#include <QPromise>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vorlo::testing {

// Records initialisations, cancellations and daily schedules; a schedule can be made to fail.
class RecordingReminders : public platform::LocalNotifications {
public:
    RecordingReminders() : LocalNotifications(QDBusConnection(QStringLiteral("none"))) {}
    struct Daily {
        int id = 0;
        QString title;
        QString body;
        QTime timeOfDay;
        platform::NotificationDetails details;
        std::optional<QString> payload;
        QTimeZone zone;
    };
    QStringList calls; // "initialize", "cancel 100", "schedule 100"
    QList<Daily> daily;
    bool failSchedule = false;

    QFuture<bool> initialize(const platform::NotificationSettings &settings, TapHandler onTap) override
    {
        calls << QStringLiteral("initialize");
        initializedWithHandler = static_cast<bool>(onTap);
        lastSettings = settings;
        QPromise<bool> p;
        p.start();
        p.addResult(true);
        p.finish();
        return p.future();
    }
    QFuture<void> cancel(int id) override
    {
        calls << QStringLiteral("cancel %1").arg(id);
        return platform::readyVoid();
    }
    QFuture<void> scheduleDaily(int id, const QString &title, const QString &body, QTime timeOfDay,
                                const platform::NotificationDetails &details, const std::optional<QString> &payload,
                                const QTimeZone &zone) override
    {
        calls << QStringLiteral("schedule %1").arg(id);
        daily.append({id, title, body, timeOfDay, details, payload, zone});
        QPromise<void> p;
        p.start();
        if (failSchedule)
            p.setException(std::make_exception_ptr(std::runtime_error("no alarms allowed")));
        p.finish();
        return p.future();
    }
    bool initializedWithHandler = false;
    platform::NotificationSettings lastSettings;
};

// A task list the test sets directly.
class SettableTaskList : public TaskListNotifier {
public:
    // A storage that was never opened: nothing is loaded, and nothing reaches the home widget.
    SettableTaskList() : TaskListNotifier(std::make_shared<StorageService>(), nullptr) {}
    void set(QList<Task> tasks) { setState(std::move(tasks)); }
};

struct SummaryFixture {
    explicit SummaryFixture(const QString &language = QStringLiteral("en"),
                            const QDateTime &start = QDateTime(QDate(2025, 3, 10), QTime(9, 0)))
        : clock(start)
    {
        store = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        storage = std::make_shared<StorageService>(store);
        storage->init().waitForFinished();
        storage->setUserId(QStringLiteral("u1"));
        server.listen();
        chat = std::make_unique<ChatCompletionsStandIn>(server);
        tasks = std::make_shared<SettableTaskList>();
        setKey(QStringLiteral("sk-summary-key"));
        rebuild(language);
    }
    ~SummaryFixture()
    {
        container.reset();
        store->waitForWrites();
    }
    void setKey(const QString &key)
    {
        ai = std::make_shared<ZhipuAIService>(ApiSettings(key, chat->url(), QStringLiteral("summary-model")),
                                              AIPersona::Balanced);
        ai->setReflectionTimeLimit(std::chrono::seconds(10));
    }
    // A new container, as after a change of account: new holders for the user now set.
    void rebuild(const QString &language = QStringLiteral("en"))
    {
        container = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(storage),
            taskListProvider.overrideWith(
                [this](platform::Ref &) { return std::static_pointer_cast<SettableTaskList>(tasks); }),
            localeProvider.overrideWith([language](platform::Ref &) {
                return std::make_shared<LocaleNotifier>(
                    nullptr, QLocale(language == QLatin1String("zh") ? QLocale::Chinese : QLocale::English));
            }),
            aiServiceProvider.overrideWith([this](platform::Ref &) { return std::static_pointer_cast<AIService>(ai); }),
        });
        service = std::make_shared<DailySummaryService>(container->read(aiServiceProvider), &notifications);
    }
    // loadAll, then checkAndGenerate, as the analysis screen does; true when the check ended.
    bool check()
    {
        container->notifier(dailySummaryProvider)->loadAll();
        return waitForFinished(service->checkAndGenerate(*container));
    }
    DailySummaryMap summaries() { return container->read(dailySummaryProvider); }
    std::optional<QString> stored(const QString &key) const { return store->getString(key); }

    QTemporaryDir dir;
    platform::FakeClock clock;
    std::shared_ptr<platform::PreferencesStore> store;
    std::shared_ptr<StorageService> storage;
    StandInServer server;
    std::unique_ptr<ChatCompletionsStandIn> chat;
    std::shared_ptr<SettableTaskList> tasks;
    std::shared_ptr<ZhipuAIService> ai;
    RecordingReminders notifications;
    std::unique_ptr<platform::ProviderContainer> container;
    std::shared_ptr<DailySummaryService> service;
};

} // namespace vorlo::testing
