#pragma once
// The current user's saved routines (step templates); changes are stored without waiting.

#include "app/data/models/routine.h"
#include "app/data/services/storage_service.h"
#include "platform/kit/provider.h"

#include <QList>
#include <memory>

namespace vorlo {

class RoutineListNotifier : public platform::StateNotifier<QList<Routine>> {
public:
    explicit RoutineListNotifier(std::shared_ptr<StorageService> storage);
    void addRoutine(const Routine &routine);
    void deleteRoutine(const QString &routineId);

private:
    void loadFromStorage();
    void store();
    std::shared_ptr<StorageService> storage_;
};

extern const platform::StateNotifierProvider<RoutineListNotifier> routineListProvider;

} // namespace vorlo
