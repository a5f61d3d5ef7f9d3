// The tools window: presets, the two sliders of the vowel estimate and the
// backup buttons, opened from the group "便利機能" of the "その他" tab. Any
// number may be open; each has its own preset list and selection and keeps
// no copy of the presets. Main thread only.
#pragma once

#include <optional>
#include <string>

extern std::string utility_frame;  // set by build_utility_frame

// The group, packed into other_tab after the group "ログ・エラー".
void build_utility_frame();
// Opens one more tools window over the control window (not modal).
void open_tools_window();

// Units one wheel event scrolls a tools window: -delta/120 cut toward zero,
// but at least one unit in the wheel's direction (0 counts as down).
int tools_wheel_units(int delta);
// The name with leading and trailing Unicode white space removed (U+3000,
// tabs and line breaks included).
std::string trim_preset_name(const std::string& name);
