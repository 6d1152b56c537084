#pragma once
// Work that the first frame does not need, run just after it: the first paint delivered to
// any widget of the application, then the next turn of the event loop. Nothing runs once
// `context` is gone.

#include <functional>

class QObject;

namespace vorlo::platform {

void afterFirstFrame(QObject *context, std::function<void()> fn);

} // namespace vorlo::platform
