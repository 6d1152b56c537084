#pragma once
// Focus brings its control into view. When a widget takes the keyboard focus other than by a
// pointer press (Tab, a screen reader moving to it, the code), each scrolling view that holds it
// scrolls just far enough to show it whole (its middle when it is taller than the view); so a
// screen reader user who moves to a row below the fold finds it on screen, where a tap would
// reach it. A press does not scroll: the control is already where the user touched it, and
// neither does a window that comes back with its focus where it was.
//
//   platform::FocusIntoView::install(); // once, for the whole application

namespace vorlo::platform {

class FocusIntoView {
public:
    // From now on for every widget of the application; later calls do nothing.
    static void install();
};

} // namespace vorlo::platform
