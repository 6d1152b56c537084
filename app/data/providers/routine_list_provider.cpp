/*
 * Keeps the routine list in memory and writes the whole list back after an addition or a removal.
 * Both build a new list, publish it with setState and only then call store, which saves what the
 * state holds at that moment.
 */
#include "app/data/providers/routine_list_provider.h"

#include "platform/base/debug_log.h"

namespace vorlo {

RoutineListNotifier::RoutineListNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier({}), storage_(std::move(storage))
{
    loadFromStorage();
}

void RoutineListNotifier::loadFromStorage()
{
    try {
        setState(storage_->loadRoutines());
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("Error loading routine list: ") + platform::errorText(e));
    }
}

void RoutineListNotifier::store()
{
    try {
        storage_->saveRoutines(state());
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("Error saving routines: ") + platform::errorText(e));
    }
}

void RoutineListNotifier::addRoutine(const Routine &routine)
{
    // Ids are not compared here, so adding a routine twice lists it twice.
    QList<Routine> next = state();
    next.append(routine);
    setState(std::move(next));
    store();
}

void RoutineListNotifier::deleteRoutine(const QString &routineId)
{
    // Drops every routine with this id, duplicates included; an unknown id changes nothing but
    // still causes a save.
    QList<Routine> next;
    for (const auto &r : state())
        if (r.id() != routineId)
            next.append(r);
    setState(std::move(next));
    store();
}

const platform::StateNotifierProvider<RoutineListNotifier> routineListProvider{
    "routineListProvider",
    [](platform::Ref &ref) { return std::make_shared<RoutineListNotifier>(ref.watch(storageServiceProvider)); }};

} // namespace vorlo
