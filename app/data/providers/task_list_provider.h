#pragma once
// The current user's task list: a state holder of the whole list that stores it on every change
// without waiting and rewrites the home-screen widget's data. A write that fails is announced on
// taskSaveFailuresProvider's stream; the data layer shows nothing itself. Removing tasks (one,
// or clearing the list) removes the journal files only they named, once the list without them
// is on disk (MediaLedger); a holder given no documents folder removes no file.
//
// A long stored list is decoded on another thread and comes by continuation: until it is all
// there the state holds the records today's list shows first (or nothing), so the first frame
// shows the right first cards without waiting for the rest. Changes made meanwhile show at once and are made again on
// the whole list when it comes; nothing is stored before that, so a part never replaces the stored list.

#include "app/core/utils/instant_keys.h"
#include "app/data/models/task.h"
#include "app/data/services/home_widget_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/stream.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QList>
#include <QMultiHash>
#include <QObject>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace vorlo {

// The error text of each write of the task list that failed.
using TaskSaveFailures = platform::StreamController<QString>;

class TaskListNotifier : public platform::StateNotifier<QList<Task>> {
public:
    // documentsFolder: where the journal files are (the only place a file is removed from).
    TaskListNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<HomeWidgetService> homeWidget,
                     std::shared_ptr<TaskSaveFailures> saveFailures = nullptr, QString documentsFolder = {});

    void addTask(const Task &task);
    // Replaces every task with the same id in its place; an unknown id changes nothing but is
    // still stored and pushed to the widget.
    void updateTask(const Task &task);
    void removeTask(const QString &taskId);
    void clear();

    // Root shell: on the first launch of a user with an empty list, create the guide task.
    void checkAndCreateOnboardingTask();

    // Whether the stored list is still being read (see above).
    bool isLoading() const { return loading_; }

    // Rewrites the home-screen widget data (with the stored language): every change does it,
    // and the settings do after a language change, so the widget's labels follow.
    void updateWidget();

private:
    void loadFromStorage();
    // The records of a long list that today's list shows first, while the rest is read.
    void showFirst(const QFuture<QList<Task>> &first);
    // The whole stored list, with the changes made while it was read.
    void takeLoaded(QList<Task> tasks);
    // A change while the list is read: shown now, made again on the whole list.
    void changeWhileLoading(std::function<void(QList<Task> &)> change);
    void createOnboardingTask();
    // The future ends when the list is on disk (or carries why it is not).
    QFuture<void> store();
    // Replaces the list with kept, and removes the files only the dropped tasks named.
    void dropTasks(QList<Task> kept, const QList<Task> &dropped);
    // Every state but the one updateTask leaves goes through here: the row index is rebuilt
    // when next needed.
    void replaceState(QList<Task> tasks);
    void indexRows();
    // The rows that hold a task of this id (a stored list may repeat one).
    QList<qsizetype> rowsOf(const QString &id);

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<HomeWidgetService> homeWidget_;
    std::shared_ptr<TaskSaveFailures> saveFailures_;
    QString documents_;
    // Task id to its rows, so that one change costs no scan of the list.
    QMultiHash<QString, qsizetype> rows_;
    // Per row, what the widget's figures need, read once per task: the local day of an open
    // task's start (kNotOpen for a finished one) and its instant.
    struct RowFacts {
        qint64 day;
        qint64 at;
    };
    static constexpr qint64 kNotOpen = std::numeric_limits<qint64>::min();
    static RowFacts factsOf(const Task &task, InstantKeys &instants);
    std::vector<RowFacts> facts_;
    bool rowsValid_ = false;
    bool loading_ = false;
    std::vector<std::function<void(QList<Task> &)>> changesWhileLoading_;
    std::unique_ptr<QObject> loads_; // the load's continuations run only while it is there
};

extern const platform::Provider<std::shared_ptr<HomeWidgetService>> homeWidgetServiceProvider;
extern const platform::StateNotifierProvider<TaskListNotifier> taskListProvider;
// Failed writes of every task list holder the container builds: it outlives a holder rebuilt for
// another user, so one listener (the root shell) hears them all.
extern const platform::Provider<std::shared_ptr<TaskSaveFailures>> taskSaveFailuresProvider;

} // namespace vorlo
