// Checking, collecting and saving the control window's values as the
// settings file. These read the control-window variables (main thread only).
#pragma once

#include "state/settings.h"

// Checks the character picture, each mouth row (picture, readable bounds,
// lower >= 0, upper > lower) and the blink times, in that order; the first
// problem is shown in an error box and gives false.
bool validate_settings();
// The 36-key record of the control window's current values; a variable that
// cannot be read as its kind (a mouth row's bound included) throws
// (tk::ReadError).
SettingsData collect_current_settings_data();
// Validates, keeps the previous settings.json as settings_backup.json, writes
// settings.json, lays the record over `settings` and sets the status line;
// shows "保存完了" when `show_message`. Every failure shows its own box and
// gives false; a backup that could not be kept does not stop the save and
// is told in the warning box "旧設定をバックアップできません" in place of
// "保存完了". The footer's "設定を保存" button calls save_settings().
bool save_settings(bool show_message = true);
