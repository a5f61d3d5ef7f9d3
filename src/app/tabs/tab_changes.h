// Moving to another tab of the control window switches every fixed display
// and the manual test mode off, so the preview goes back to normal
// animation. Two paths notice a change, the notebook's tab-changed event and
// a poll of the selected tab; both compare with the last tab seen, so each
// change is acted on once. Main thread only.
#pragma once

#include <string>

// The notebook's identifier (page path) of the tab last seen selected.
extern std::string last_main_tab_id;

// Switches off the mouth fixed display, the blink test display, the three
// picture editors' fixed displays and the manual test mode, each step on its
// own; when anything was on, syncs the snapshot and sets reload_event.
void clear_adjust_preview_modes();
// Clears the displays when the selected tab differs from last_main_tab_id.
void apply_main_tab_change();
// <<NotebookTabChanged>>: the check runs when the event loop is next idle.
void on_main_tab_changed();
// The poll: every 120 ms, 500 ms after an error; a toolkit error ends it.
void watch_main_tab_change();
// Right after the six tabs are added: records the selected tab, binds the
// tab-changed event and schedules the first poll.
void start_main_tab_watch();
