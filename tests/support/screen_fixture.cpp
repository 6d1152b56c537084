/*
 * Builds a running app around one window and lets a test drive it. The constructor works from the
 * bottom up: stores, then a storage service with a user, then the provider container, then the
 * shell and theme. The setters change a provider, the window or the navigation stack and end in
 * settle, so the caller can look at the result straight away. The destructor takes the screens
 * down before the container and the stores they use. The sample lists are plain data and need no
 * fixture.
 */
#include "support/screen_fixture.h"

#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/screens/analysis/journal_media_box.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/home_widget.h"
#include "platform/kit/navigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace vorlo::testing {

ScreenFixture::ScreenFixture(QDateTime now, QSize size, std::vector<platform::Override> overrides, bool dark,
                             const QString &storePath)
    : clock_(std::move(now)), dark_(dark)
{
    platform::Navigator::setAnimationsEnabled(false);
    AppTheme::installFonts();
    store_ = std::shared_ptr<platform::PreferencesStore>(
        platform::PreferencesStore::open(storePath.isEmpty() ? dir_.filePath("prefs.sqlite") : storePath));
    // This store is in the temporary folder even when storePath is given, so home widget data does
    // not outlive the fixture as the preferences can.
    group_ = platform::PreferencesStore::open(dir_.filePath("group.sqlite"));
    // The bridge gets a bare pointer while group_ keeps ownership, which is why the destructor
    // takes it back before group_ goes.
    platform::HomeWidgetBridge::overrideGroup(group_.get());
    storage_ = std::make_shared<StorageService>(store_);
    // Both calls are waited for, so the storage is open and has its user before a provider can
    // read from it.
    storage_->init().waitForFinished();
    storage_->setUserId(QStringLiteral("fixture-user")).waitForFinished();
    overrides.push_back(storageServiceProvider.overrideWithValue(storage_));
    container_ = std::make_unique<platform::ProviderContainer>(std::move(overrides));
    // Set on each start, as is the theme mode below, so a store reopened through storePath does
    // not decide the language or theme a test begins with.
    container_->notifier(localeProvider)->setLocale(QStringLiteral("en"));
    auto *layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new platform::AppShell(&window_);
    layout->addWidget(shell_);
    shell_->registerKeys();
    FocusRing::markEveryTabStop(); // as the app's entry does
    container_->notifier(themeModeProvider)->setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    AppTheme::apply(&window_, dark);
    window_.resize(size);
    window_.show();
    settle();
}

ScreenFixture::~ScreenFixture()
{
    // window_ owns the shell but is destroyed only after this body, when the container is already
    // gone. Deleting the shell here lets the screens go while their providers still exist, and
    // settle then runs the deletions they queued.
    delete shell_;
    settle();
    container_.reset();
    // Only now that nothing is left to use them.
    kept_.clear();
    platform::HomeWidgetBridge::overrideGroup(nullptr);
    // Queued writes must reach the files before the stores close. dir_ is the first member and so
    // is destroyed last, after both stores.
    store_->waitForWrites();
    group_->waitForWrites();
}

void ScreenFixture::setDark(bool dark)
{
    container_->notifier(themeModeProvider)->setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    if (dark != dark_) // as the root shell: applied again only on a light/dark change
        AppTheme::apply(&window_, dark);
    dark_ = dark;
    settle();
}

void ScreenFixture::setLanguage(const QString &code)
{
    container_->notifier(localeProvider)->setLocale(code);
    settle();
}

void ScreenFixture::resize(QSize size)
{
    window_.resize(size);
    settle();
}

void ScreenFixture::setRoot(QWidget *screen)
{
    navigator()->setRoot(screen);
    settle();
}

void ScreenFixture::setTasks(const QList<Task> &tasks)
{
    // Changes the live list, one addTask for each task in the order given; loadTasks goes through
    // the storage instead.
    auto list = container_->notifier(taskListProvider);
    list->clear();
    for (const auto &t : tasks)
        list->addTask(t);
    settle();
}

void ScreenFixture::loadTasks(const QList<Task> &tasks)
{
    storage_->saveTasks(tasks).waitForFinished();
    // The save has to be finished by now, or the rebuilt list would read the old tasks. The
    // notifier is fetched after this call so that the wait below watches the new list.
    container_->invalidate(taskListProvider);
    // A long list comes by continuation: the screens under test see all of it.
    const auto list = container_->notifier(taskListProvider);
    QElapsedTimer waited;
    waited.start();
    // The loop keeps events moving, as the rest of the list arrives through them. After 60 seconds
    // the wait ends without an error, with whatever has been read by then.
    while (list->isLoading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle();
}

void ScreenFixture::setRoutines(const QList<Routine> &routines)
{
    auto list = container_->notifier(routineListProvider);
    // The present routines are removed one by one by id before the new ones go in.
    for (const auto &r : container_->read(routineListProvider))
        list->deleteRoutine(r.id());
    for (const auto &r : routines)
        list->addRoutine(r);
    settle();
}

void ScreenFixture::settle()
{
    // One round can queue work for the next: a finished picture leads to a refresh, and the
    // refresh to a deletion. Five rounds follow such chains; a timer that is not yet due is not
    // waited for.
    for (int i = 0; i < 5; ++i) {
        // Pictures read on workers land before the frame is taken.
        JournalMediaBox::readers().waitForDone();
        // Sent by hand because processEvents, called without a running event loop, leaves deferred
        // deletions in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QImage ScreenFixture::grab()
{
    settle();
    return window_.grab().toImage();
}

namespace {
// Step ids are built from the owner's id and a count from 1, so "later" with four steps gets
// later-s1 to later-s4. They stay unique as long as the owners' ids differ.
QList<SubTask> steps(const QString &id, const QList<std::pair<QString, Duration>> &list)
{
    QList<SubTask> out;
    int i = 0;
    for (const auto &[title, d] : list)
        out.append(SubTask(id + QStringLiteral("-s%1").arg(++i), title, d));
    return out;
}
} // namespace

QList<Task> ScreenFixture::sampleTasks(const QString &language)
{
    // Only "zh" selects the Chinese titles; any other code gets English. Ids, times and durations
    // are the same in both.
    const bool zh = language == QLatin1String("zh");
    auto t = [zh](const char *en, const char *cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); };
    // Dates hang on defaultNow, not on a fixture's clock. With another start time the tasks keep
    // their dates, and "expired" or "later" may no longer fit.
    const QDate today = defaultNow().date();
    auto on = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    QList<Task> list;
    // Runs from 7:00 to 7:30, so it is over by 9:30 without being completed. Here and below, the
    // steps of a task add up to its duration: 5 + 20 + 5 = 30.
    list << Task(
        QStringLiteral("expired"), t("Morning run by the river", "河边晨跑"), 30min, on(today, 7, 0),
        steps("expired", {{t("Warm up", "热身"), 5min}, {t("Run", "跑步"), 20min}, {t("Stretch", "拉伸"), 5min}}));
    list << Task(QStringLiteral("later"),
                 t("Write the weekly report for the whole team", "撰写团队周报并发送给所有成员"), 45min,
                 on(today, 10, 0),
                 steps("later",
                       {{t("Collect numbers", "收集数据"), 10min},
                        {t("Draft", "起草"), 20min},
                        {t("Review", "检查"), 10min},
                        {t("Send", "发送"), 5min}}));
    list << Task(QStringLiteral("daily"), t("Stretch and breathe", "拉伸与呼吸"), 15min, on(today.addDays(-17), 18, 0),
                 steps("daily", {{t("Neck and shoulders", "颈肩"), 10min}, {t("Breathing", "呼吸"), 5min}}),
                 {.repeatDays = {1, 2, 3, 4, 5, 6, 7}});
    list << Task(QStringLiteral("generating"), t("Plan the weekend trip", "规划周末旅行"), 60min, on(today, 14, 0), {},
                 {.isGenerating = true});
    // Starts on Tuesday the 15th, which is not one of its repeat days; the default today is a
    // Friday, day 5, so it is on today's list.
    list << Task(QStringLiteral("mwf"), t("Read a chapter", "读一章书"), 25min, on(today.addDays(-3), 21, 0), {},
                 {.repeatDays = {1, 3, 5}});
    list << Task(QStringLiteral("tomorrow"), t("Dentist appointment", "看牙医"), 40min, on(today.addDays(1), 9, 0),
                 steps("tomorrow", {{t("Travel", "出发"), 20min}, {t("Appointment", "就诊"), 20min}}));
    // Begins on Wednesday the 16th but repeats on days 6 and 7 only, so the default Friday is not
    // one of its days.
    list << Task(QStringLiteral("weekend"), t("Clean the balcony", "打扫阳台"), 50min, on(today.addDays(-2), 16, 30),
                 steps("weekend", {{t("Sort", "整理"), 20min}, {t("Sweep", "清扫"), 30min}}), {.repeatDays = {6, 7}});
    // Planned for 20 minutes but took 25, from 8:00 to 8:25, so planned and actual time differ.
    list << Task(QStringLiteral("completed"), t("Answer e-mails", "回复邮件"), 20min, on(today, 8, 0),
                 steps("completed", {{t("Inbox", "收件箱"), 15min}, {t("Follow-ups", "跟进"), 5min}}),
                 {.isCompleted = true, .completedAt = on(today, 8, 25), .actualDuration = 25min});
    list << Task(QStringLiteral("abandoned"), t("Tidy the desk", "整理书桌"), 10min, on(today, 8, 30),
                 steps("abandoned", {{t("Papers", "文件"), 5min}, {t("Cables", "线缆"), 5min}}), {.isAbandoned = true});
    list << Task(QStringLiteral("decision"), t("Pizza or pasta?", "披萨还是面？"), 0min, on(today, 9, 0), {},
                 {.isCompleted = true, .completedAt = on(today, 9, 0), .isDecision = true});
    // Starts at 9:00 like the decision above, so sorting by start time alone leaves these two
    // tied.
    list << Task(QStringLiteral("focus"), t("Quick focus", "快速专注"), 25min, on(today, 9, 0), {},
                 {.isCompleted = true, .completedAt = on(today, 9, 25), .actualDuration = 25min, .isQuickFocus = true});
    return list;
}

QList<Routine> ScreenFixture::sampleRoutines(const QString &language)
{
    const bool zh = language == QLatin1String("zh");
    auto t = [zh](const char *en, const char *cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); };
    // Step times add up to the routine's total here too: 5 + 10 + 5 + 5 = 25 and 80 + 10 = 90.
    return {Routine(QStringLiteral("r1"), t("Morning routine", "晨间流程"), 25min,
                    steps("r1",
                          {{t("Water", "喝水"), 5min},
                           {t("Stretch", "拉伸"), 10min},
                           {t("Plan", "计划"), 5min},
                           {t("Tidy", "整理"), 5min}})),
            Routine(QStringLiteral("r2"), t("Deep work block with a very long name", "深度工作时段（一个很长的名字）"),
                    90min, steps("r2", {{t("Focus", "专注"), 80min}, {t("Break", "休息"), 10min}}))};
}

QStringList unnamedControlNames(QWidget *root)
{
    QStringList out;
    // A control without an object name gives an entry ending in the slash; an empty list means
    // that no control was found wanting.
    for (QWidget *w : platform::unnamedControls(root))
        out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + w->objectName();
    return out;
}

} // namespace vorlo::testing
