#pragma once
// releaseLater: lets go of an object (typically one that owns the QNetworkAccessManager whose
// reply is finishing right now) from the event loop, never from inside the caller's signal.
//
// A queued call that merely captured the last reference would, when the application object
// is destroyed before the call runs, destroy the object while Qt deletes the pending events
// under its posted-event lock; a QNetworkAccessManager destroyed there waits on that same lock
// and the process never exits. Here the reference stays in a keeper list instead: the queued
// call releases it on the next turn, and a post routine of the application releases whatever
// is left before the pending events are deleted.

#include <memory>

namespace vorlo::platform {

void releaseLater(std::shared_ptr<void> object);

// How many objects wait for their release (tests).
int objectsAwaitingRelease();

} // namespace vorlo::platform
