#pragma once
// Work that the first frame does not need, run just after it: the first paint delivered to
// any widget of the application, then the next turn of the event loop. Nothing runs once
// `context` is gone.

#include <functional>

class QObject;

namespace vorlo::platform {

void afterFirstFrame(QObject *context, std::function<void()> fn);

// Work that no frame needs and that would hold up the next one (starting the media stack): run
// settleMs after the next frame is drawn, or after settleMs when nothing is drawn meanwhile (no
// window). Nothing runs once `context` is gone.
void afterNextFrameSettled(QObject *context, std::function<void()> fn, int settleMs);

} // namespace vorlo::platform
