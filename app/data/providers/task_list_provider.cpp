#include "app/data/providers/task_list_provider.h"

#include "app/data/providers/media_providers.h"
#include "app/data/services/media_ledger.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>
#include <QPromise>

#include <QUuid>

#include <algorithm>

namespace vorlo {

using platform::debugLog;

namespace {
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Shared by every holder, so that a revision never names another holder's list.
quint64 lastRevision = 0;
// Row changes kept for watchers that refresh later (one turn of the loop, usually).
constexpr std::size_t kJournalSize = 64;

// Runs fn; a failure is logged as what and the error's text, and answered with false.
template <class F>
bool logFailure(const QString &what, F &&fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        debugLog(what + platform::errorText(e));
        return false;
    }
}
} // namespace

TaskListNotifier::TaskListNotifier(std::shared_ptr<StorageService> storage,
                                   std::shared_ptr<HomeWidgetService> homeWidget,
                                   std::shared_ptr<TaskSaveFailures> saveFailures, QString documentsFolder)
    : StateNotifier({}), storage_(std::move(storage)), homeWidget_(std::move(homeWidget)),
      saveFailures_(std::move(saveFailures)), documents_(std::move(documentsFolder))
{
    nextRevision(true);
    loadFromStorage();
    // Files a finish (or a removal) was killed in the middle of: no record names them.
    if (!documents_.isEmpty())
        MediaLedger(storage_, documents_).sweep();
}

namespace {

// A plan can only answer the run that asked for it: a task still generating when the list
// loads lost its plan (the app quit, or the list was rebuilt meanwhile), so it takes the failed
// plan's way and keeps the steps it has. Whether one did.
bool dropAbandonedPlans(QList<Task> &tasks)
{
    bool abandoned = false;
    for (Task &t : tasks) {
        if (t.isGenerating()) {
            t = t.copyWith({.isGenerating = false});
            abandoned = true;
        }
    }
    return abandoned;
}

} // namespace

void TaskListNotifier::loadFromStorage()
{
    StorageService::LaterTasks later;
    try {
        later = storage_->loadTasksLater();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading task list: ") + platform::errorText(e));
        return;
    }
    if (later.all.isFinished()) {
        takeLoaded(later.all.result());
        return;
    }
    loading_ = true;
    loads_ = std::make_unique<QObject>();
    if (later.first.isFinished())
        showFirst(later.first);
    else
        platform::whenFinished(later.first, loads_.get(),
                               [this](const QFuture<QList<Task>> &first) { showFirst(first); });
    platform::whenFinished(later.all, loads_.get(), [this](const QFuture<QList<Task>> &all) {
        takeLoaded(all.resultCount() > 0 ? all.result() : QList<Task>());
    });
}

void TaskListNotifier::showFirst(const QFuture<QList<Task>> &first)
{
    if (!loading_ || first.resultCount() == 0)
        return;
    QList<Task> shown = first.result();
    dropAbandonedPlans(shown);
    for (const auto &change : changesWhileLoading_)
        change(shown);
    replaceState(std::move(shown));
}

void TaskListNotifier::takeLoaded(QList<Task> tasks)
{
    const bool wasLoading = std::exchange(loading_, false);
    bool changed = dropAbandonedPlans(tasks);
    changed = changed || !changesWhileLoading_.empty();
    for (const auto &change : std::exchange(changesWhileLoading_, {}))
        change(tasks);
    replaceState(std::move(tasks));
    indexRows(); // with the loading, so that the first change costs no more than the next
    if (changed)
        store();
    updateWidget();
    if (wasLoading && loads_) // not deleted inside its own continuation
        loads_.release()->deleteLater();
}

void TaskListNotifier::changeWhileLoading(std::function<void(QList<Task> &)> change)
{
    QList<Task> shown = state();
    change(shown);
    changesWhileLoading_.push_back(std::move(change));
    replaceState(std::move(shown));
}

QFuture<void> TaskListNotifier::store()
{
    // The list stays in memory as it is, whatever the write does: the next change stores it
    // whole again, so a failed write is retried by the next one.
    const auto report = [failures = saveFailures_](const QString &error) {
        debugLog(QStringLiteral("Error saving tasks: ") + error);
        if (failures)
            failures->add(error);
    };
    QFuture<void> saved;
    try {
        saved = storage_->saveTasks(state());
    } catch (const std::exception &e) {
        report(platform::errorText(e));
        QPromise<void> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        return failed.future();
    }
    const auto check = [report](const QFuture<void> &f) {
        const QString error = platform::exceptionText(f);
        if (!error.isEmpty())
            report(error);
    };
    if (saved.isFinished())
        check(saved);
    else if (auto *app = QCoreApplication::instance())
        platform::whenFinished(saved, app, check);
    return saved;
}

void TaskListNotifier::nextRevision(bool reshaped)
{
    revision_ = ++lastRevision;
    if (reshaped) {
        journal_.clear();
        journalFrom_ = revision_;
    }
}

std::optional<std::vector<TaskListNotifier::RowChange>> TaskListNotifier::changesSince(quint64 revision) const
{
    if (revision < journalFrom_ || revision > revision_)
        return std::nullopt;
    std::vector<RowChange> changes;
    for (const auto &[at, change] : journal_)
        if (at > revision)
            changes.push_back(change);
    return changes;
}

void TaskListNotifier::replaceState(QList<Task> tasks)
{
    rowsValid_ = false;
    rows_.clear();
    facts_.clear();
    todayOpen_.clear();
    countedDay_ = kNotOpen;
    nextRevision(true);
    setState(std::move(tasks));
}

TaskListNotifier::RowFacts TaskListNotifier::factsOf(const Task &task, InstantKeys &instants)
{
    const QDateTime &start = task.scheduledStart();
    if (task.isCompleted() || task.isAbandoned() || !start.isValid())
        return {kNotOpen, 0};
    const QDate day = start.timeSpec() == Qt::LocalTime ? start.date() : start.toLocalTime().date();
    return {day.toJulianDay(), instants.msOf(start)};
}

void TaskListNotifier::indexRows()
{
    rows_.clear();
    rows_.reserve(state().size());
    facts_.clear();
    facts_.reserve(std::size_t(state().size()));
    InstantKeys instants;
    for (qsizetype i = 0; i < state().size(); ++i) {
        rows_.insert(state().at(i).id(), quint64(i));
        facts_.push_back(factsOf(state().at(i), instants));
        facts_.back().key = quint64(i);
    }
    nextKey_ = quint64(state().size());
    todayOpen_.clear();
    countedDay_ = kNotOpen;
    rowsValid_ = true;
}

void TaskListNotifier::countToday(qint64 today)
{
    todayOpen_.clear();
    for (const RowFacts &f : facts_)
        if (f.day == today)
            todayOpen_.emplace(f.at, f.key);
    countedDay_ = today;
}

void TaskListNotifier::factsChanged(const RowFacts &before, const RowFacts &after)
{
    if (countedDay_ == kNotOpen)
        return;
    if (before.day == countedDay_)
        todayOpen_.erase({before.at, before.key});
    if (after.day == countedDay_)
        todayOpen_.emplace(after.at, after.key);
}

QList<qsizetype> TaskListNotifier::rowsOf(const QString &id)
{
    if (!rowsValid_)
        indexRows();
    QList<qsizetype> rows;
    for (auto it = rows_.constFind(id); it != rows_.cend() && it.key() == id; ++it)
        rows.append(rowOfKey(it.value()));
    std::sort(rows.begin(), rows.end(), std::greater<>());
    return rows;
}

qsizetype TaskListNotifier::rowOfKey(quint64 key) const
{
    const auto it = std::lower_bound(facts_.begin(), facts_.end(), key,
                                     [](const RowFacts &f, quint64 k) { return f.key < k; });
    return qsizetype(it - facts_.begin());
}

void TaskListNotifier::addTask(const Task &task)
{
    if (loading_) {
        changeWhileLoading([task](QList<Task> &list) { list.append(task); });
        return;
    }
    modifyState([this, &task](QList<Task> &list) {
        list.append(task);
        nextRevision(false);
        journal_.emplace_back(revision_, RowChange{list.size() - 1, task, task, RowChange::Kind::Inserted});
        trimJournal();
        if (rowsValid_) { // before the watchers hear of it: one of them may change the list again
            const quint64 key = nextKey_++;
            rows_.insert(task.id(), key);
            InstantKeys instants;
            facts_.push_back(factsOf(task, instants));
            facts_.back().key = key;
            factsChanged({kNotOpen, 0}, facts_.back());
        }
    });
    store();
    updateWidget();
}

void TaskListNotifier::updateTask(const Task &task)
{
    if (loading_) {
        changeWhileLoading([task](QList<Task> &list) {
            for (Task &t : list)
                if (t.id() == task.id())
                    t = task;
        });
        return;
    }
    const QList<qsizetype> rows = rowsOf(task.id());
    // Replaced where they are: the ids stay, and so does the index.
    InstantKeys instants;
    const RowFacts facts = factsOf(task, instants);
    modifyState([this, &rows, &task, &facts](QList<Task> &list) {
        nextRevision(false);
        for (const qsizetype row : rows) {
            journal_.emplace_back(revision_, RowChange{row, list.at(row), task});
            list[row] = task;
            RowFacts &kept = facts_[std::size_t(row)];
            const RowFacts now{facts.day, facts.at, kept.key};
            factsChanged(kept, now);
            kept = now;
        }
        trimJournal();
    });
    store();
    updateWidget();
}

void TaskListNotifier::trimJournal()
{
    while (journal_.size() > kJournalSize) {
        journalFrom_ = journal_.front().first;
        journal_.pop_front();
    }
}

void TaskListNotifier::removeTask(const QString &taskId)
{
    if (loading_) {
        changeWhileLoading(
            [taskId](QList<Task> &list) { list.removeIf([&taskId](const Task &t) { return t.id() == taskId; }); });
        return;
    }
    dropRows(rowsOf(taskId));
}

void TaskListNotifier::clear()
{
    if (loading_) {
        changeWhileLoading([](QList<Task> &list) { list.clear(); });
        return;
    }
    dropTasks({}, state());
}

void TaskListNotifier::dropTasks(QList<Task> kept, const QList<Task> &dropped)
{
    const QStringList files = documents_.isEmpty() ? QStringList() : MediaLedger::onlyNamedBy(dropped, kept);
    {
        // The list without them and the files to remove reach the file together: a kill
        // between the two writes cannot leave files that nothing will remove.
        std::optional<platform::PreferencesStore::WriteGroup> group;
        if (!files.isEmpty() && storage_->store())
            group.emplace(*storage_->store());
        replaceState(std::move(kept));
        const QFuture<void> saved = store();
        MediaLedger(storage_, documents_).removeOnceWritten(files, saved);
    }
    updateWidget();
}

void TaskListNotifier::dropRows(const QList<qsizetype> &rowsDescending)
{
    QList<Task> dropped;
    for (const qsizetype row : rowsDescending)
        dropped.append(state().at(row));
    QStringList files;
    if (!documents_.isEmpty() && !MediaLedger::onlyNamedBy(dropped, {}).isEmpty()) {
        // Only a task that names files costs a look at all the others.
        QList<Task> kept = state();
        for (const qsizetype row : rowsDescending)
            kept.removeAt(row);
        files = MediaLedger::onlyNamedBy(dropped, kept);
    }
    {
        // As in dropTasks: the list without them and the files to remove are written together.
        std::optional<platform::PreferencesStore::WriteGroup> group;
        if (!files.isEmpty() && storage_->store())
            group.emplace(*storage_->store());
        modifyState([this, &rowsDescending](QList<Task> &list) {
            nextRevision(false);
            for (const qsizetype row : rowsDescending) {
                const Task gone = list.takeAt(row);
                journal_.emplace_back(revision_, RowChange{row, gone, gone, RowChange::Kind::Removed});
                const auto facts = facts_.begin() + row;
                const quint64 key = facts->key;
                factsChanged(*facts, {kNotOpen, 0});
                facts_.erase(facts);
                for (auto it = rows_.find(gone.id()); it != rows_.end() && it.key() == gone.id(); ++it) {
                    if (it.value() == key) {
                        rows_.erase(it);
                        break;
                    }
                }
            }
            trimJournal();
        });
        const QFuture<void> saved = store();
        MediaLedger(storage_, documents_).removeOnceWritten(files, saved);
    }
    updateWidget();
}

void TaskListNotifier::updateWidget()
{
    if (loading_)
        return; // with the whole list
    try {
        const QString language = storage_->loadLocale().value_or(QStringLiteral("en"));
        // From the day's open tasks kept across changes: one change costs no pass over the list.
        if (!rowsValid_)
            indexRows();
        const qint64 today = platform::Clock::now().date().toJulianDay();
        if (countedDay_ != today)
            countToday(today);
        HomeWidgetService::Summary summary;
        summary.pending = qsizetype(todayOpen_.size());
        if (!todayOpen_.empty()) // the earliest; of equal instants the first row
            summary.next = state().at(rowOfKey(todayOpen_.begin()->second));
        homeWidget_->updateFromSummary(summary, language);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error updating home widget: ") + platform::errorText(e));
    }
}

void TaskListNotifier::checkAndCreateOnboardingTask()
{
    const QString what = QStringLiteral("Error creating onboarding task: ");
    bool firstLaunch = false;
    if (!logFailure(what, [&] { firstLaunch = storage_->loadIsFirstLaunch(); }))
        return;
    // A list still being read is a long one: nobody new.
    if (!firstLaunch || loading_ || !state().isEmpty())
        return;
    // The guide is made at most once: the mark is set even when making it failed.
    logFailure(what, [this] { createOnboardingTask(); });
    logFailure(what, [this] { storage_->setFirstLaunchCompleted(); });
}

void TaskListNotifier::createOnboardingTask()
{
    using std::chrono::seconds;
    const QDateTime now = platform::Clock::now();
    const QStringList titles = {
        QStringLiteral("长按事务卡片可以预览子任务 👆"),
        QStringLiteral("左右滑动事务卡片可以进行修改操作，长按右上角➕号使用更多功能"),
        QStringLiteral("在任务进行中，点击右上角🎧打开背景白噪音"),
        QStringLiteral("回到桌面查看灵动岛/锁屏进度 🏝️"),
    };
    QList<SubTask> steps;
    for (const auto &title : titles)
        steps.append(SubTask(newId(), title, seconds(300)));
    Task onboarding(newId(), QStringLiteral("Vorlo 快速上手指南 🚀"), seconds(1200), now.addSecs(120), steps,
                    Task::Options{.createdAt = now});
    replaceState({onboarding});
    storage_->saveTasks(state());
}

const platform::Provider<std::shared_ptr<HomeWidgetService>> homeWidgetServiceProvider{
    "homeWidgetServiceProvider", [](platform::Ref &) { return std::make_shared<HomeWidgetService>(); }};

const platform::Provider<std::shared_ptr<TaskSaveFailures>> taskSaveFailuresProvider{
    "taskSaveFailuresProvider", [](platform::Ref &) { return std::make_shared<TaskSaveFailures>(); }};

const platform::StateNotifierProvider<TaskListNotifier> taskListProvider{
    "taskListProvider", [](platform::Ref &ref) {
        return std::make_shared<TaskListNotifier>(
            ref.watch(storageServiceProvider), ref.watch(homeWidgetServiceProvider), ref.read(taskSaveFailuresProvider),
            ref.read(documentsFolderProvider));
    }};

} // namespace vorlo
