#pragma once
// The creation flow shared by the task list's add button and the root shell's "create_task"
// quick action: the wizard as a full-height sheet; when it asks to start at once, the step
// editor in start mode against the sum of the steps' whole minutes (each step cut down on its
// own); when the editor saves, the task is added with the present as its start and the run
// screen opens. A task planned for later was stored by the wizard itself; any other result,
// or a context that is gone, ends the flow. Dismissing the editor creates nothing.

#include "app/data/models/sub_task.h"
#include "platform/kit/navigator.h"
#include "platform/kit/provider.h"

#include <QList>
#include <QObject>

namespace vorlo {

class TaskCreationFlow {
public:
    // Runs the flow on nav; it goes on only while context lives.
    static void start(platform::ProviderContainer &container, platform::Navigator *nav, QObject *context);
    // The editor's target: the sum of each step's whole minutes.
    static Duration targetOf(const QList<SubTask> &steps);
};

} // namespace vorlo
