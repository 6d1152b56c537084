#include "platform/kit/release_later.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <map>

namespace vorlo::platform {

namespace {

// Never destroyed at static destruction: the last objects go in the post routine.
std::map<quint64, std::shared_ptr<void>> &kept()
{
    static auto *objects = new std::map<quint64, std::shared_ptr<void>>;
    return *objects;
}

quint64 gNextId = 0;
bool gRoutineAdded = false;

void releaseAll()
{
    gRoutineAdded = false; // a later application adds it again
    // Moved out first: a destructor that releases more objects finds a consistent list.
    while (!kept().empty()) {
        auto objects = std::move(kept());
        kept().clear();
        objects.clear();
    }
}

} // namespace

void releaseLater(std::shared_ptr<void> object)
{
    if (!object)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no loop to wait for: the reference goes here
    if (!gRoutineAdded) {
        qAddPostRoutine(releaseAll);
        gRoutineAdded = true;
    }
    const quint64 id = ++gNextId;
    kept().emplace(id, std::move(object));
    QMetaObject::invokeMethod(
        app,
        [id] {
            auto it = kept().find(id);
            if (it == kept().end())
                return;
            auto last = std::move(it->second);
            kept().erase(it);
        },
        Qt::QueuedConnection);
}

int objectsAwaitingRelease() { return int(kept().size()); }

} // namespace vorlo::platform
