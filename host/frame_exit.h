#pragma once
// Leaving the host at a frame, for smoke runs and the start-up benchmark: the moment of the
// frame is marked by creating the picture file empty, then the window's picture is written
// over it and the application quits.

#include <QString>

#include <functional>

class QWidget;

namespace vorlo::host {

// Marks the frame in `shot` (when given), saves the window's picture there, quits.
void saveFrameAndQuit(QWidget *window, const QString &shot);

// Calls fn once, as soon as the paint that first draws a widget named `objectName` in window
// has ended (the frame that first shows it), before other work queued meanwhile; an empty
// name: of any widget in it.
void onFirstFrameOf(QWidget *window, const QString &objectName, std::function<void()> fn);

} // namespace vorlo::host
