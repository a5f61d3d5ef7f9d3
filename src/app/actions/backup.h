// Backup files: the control window's settings together with every preset
// in one JSON file at a place the user picks, and the restore of such a
// file (or of a bare settings object). Main thread only.
#pragma once

#include <functional>

// Asks for a file and writes {"format", "version", "settings", "presets"}
// to it. A failure is logged as "バックアップ保存失敗" and shown in the box
// "バックアップできません"; the chosen file (or the one a chosen link names)
// is replaced through a temporary file of its own beside it, so a failure
// leaves any previous file there whole, and anything there but a regular
// file is refused.
void export_backup();
// Asks for a file, applies its settings to the control window, replaces the
// presets when the file carries them, saves the settings, then calls
// `refresh_presets_callback`. A failure is logged as "バックアップ復元失敗" and
// shown in the box "復元できません"; the steps before it stay done. Presets
// too large for presets.json are refused before anything changes.
void import_backup(const std::function<void()>& refresh_presets_callback = {});
