// The usage guide: a small modal window with the steps of setting the program
// up and a check button that decides whether it opens by itself at the next
// start. Closing it with "閉じる" stores that answer and saves the settings.
// Main thread only.
#pragma once

#include <utility>

// The guide's screen position for a control window at (root_x, root_y):
// 30 pixels right of and below it, never nearer than 20 to the screen's
// top-left edges.
std::pair<int, int> guide_position(int root_x, int root_y);

// Builds and shows a new guide window and returns without waiting for it.
// Each call makes another, independent window.
void show_guide();
// Start-up: shows the guide 500 ms later unless settings hold
// first_run_completed.
void schedule_first_run_guide();
