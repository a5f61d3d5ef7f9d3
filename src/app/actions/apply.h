// Pushing a stored settings object into the control window: every variable
// a settings key feeds, the mouth rows, the calibrated vowel targets, the
// background colour and the microphone, then the editors and the preview.
// Neither `settings` nor any file changes. Main thread only.
#pragma once

#include "state/settings.h"

// Keys may be missing (each then takes its default); a present value is
// converted as stored values are (settings.h) and a refused one fails. The
// first failure is logged as "設定適用失敗", shown in the box
// "設定を読み込めません" and gives false; the steps before it stay applied.
// `show_message` adds the box "読み込み完了" after success.
bool apply_settings_data(const SettingsData& data, bool show_message = true);
