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

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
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

    // One task replaced in its row (the records before and after), removed from it (the
    // rows after it move up one; after is the removed record too), or inserted at it (the
    // rows from it move down one; before is the new record too).
    struct RowChange {
        enum class Kind { Replaced, Removed, Inserted };
        qsizetype row;
        Task before;
        Task after;
        Kind kind = Kind::Replaced;
    };
    // Counts the list's changes (across holders: a holder made anew never repeats one), so
    // that a watcher keeping what it showed asks what changed instead of holding a copy of
    // the whole list, which would make the next change copy it.
    quint64 revision() const { return revision_; }
    // The tasks replaced in, removed from or added to their rows since that revision, oldest
    // first (a row as it was when that change was made); none when the list was made anew
    // since, or that is further back than is kept: the watcher reads it whole again.
    std::optional<std::vector<RowChange>> changesSince(quint64 revision) const;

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
    // Takes the rows out where they are (highest first), keeping the index, and removes the
    // files only their tasks named.
    void dropRows(const QList<qsizetype> &rowsDescending);
    void trimJournal();
    // Every state but the one updateTask leaves goes through here: the row index is rebuilt
    // when next needed.
    void replaceState(QList<Task> tasks);
    void indexRows();
    // A new revision; a reshaped list drops the journal.
    void nextRevision(bool reshaped);
    // The rows that hold a task of this id (a stored list may repeat one), highest first.
    QList<qsizetype> rowsOf(const QString &id);
    // The row that holds the task of this key.
    qsizetype rowOfKey(quint64 key) const;

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<HomeWidgetService> homeWidget_;
    std::shared_ptr<TaskSaveFailures> saveFailures_;
    QString documents_;
    // Task id to the keys of its rows, so that one change costs no scan of the list. A row's
    // key grows with its row and stays with its task when rows before it are removed, so a
    // removal changes neither this nor todayOpen_ beyond the removed task.
    QMultiHash<QString, quint64> rows_;
    quint64 nextKey_ = 0;
    // Per row, what the widget's figures need, read once per task: the local day of an open
    // task's start (kNotOpen for a finished one) and its instant; and the row's key.
    struct RowFacts {
        qint64 day;
        qint64 at;
        quint64 key = 0;
    };
    static constexpr qint64 kNotOpen = std::numeric_limits<qint64>::min();
    static RowFacts factsOf(const Task &task, InstantKeys &instants);
    std::vector<RowFacts> facts_;
    // The open tasks of one day by instant and row key, so that the widget's count and next task
    // follow a change without a pass over the list; made again when the day is another.
    std::set<std::pair<qint64, quint64>> todayOpen_;
    qint64 countedDay_ = kNotOpen;
    void countToday(qint64 today);
    void factsChanged(const RowFacts &before, const RowFacts &after);
    bool rowsValid_ = false;
    quint64 revision_ = 0;
    quint64 journalFrom_ = 0; // the oldest revision changesSince answers
    std::deque<std::pair<quint64, RowChange>> journal_;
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
