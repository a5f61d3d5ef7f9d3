// The program's entry: the start-up sequence, the event loop and the steps
// after it, run once per process on the main thread.
#pragma once

#include "state/records.h"
#include "state/settings.h"

inline constexpr const char* APP_NAME = "Talvenor";
inline constexpr const char* APP_VERSION = "1.0.0 TEST19";

// Runs the program to its end and returns the exit status: 0 after the
// control window has closed, 1 when an error escaped a step of start-up.
int run_program(const char* argv0);

// The whole control window in the main window, from `settings`: its
// variables, the shared snapshot's first fill, every tab page with the tab
// watch, the footer and the close. Initialises PortAudio for the device
// list (build_basic_tab); an empty list when no sound server answers, or
// until a slow one does. Main thread, once per Tk interpreter.
void build_control_window();

// Its first steps, for the tests that build tab pages into it: the
// background colour and the variables from `settings`, the microphone's
// reports shown (show_microphone_news), the snapshot's first fill, the
// header and the notebook.
void build_control_window_top();

