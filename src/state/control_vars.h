// The control-window variables and the program-wide values created with them
// at start-up. Every name lives until the program ends; applying or resetting
// settings writes them in place.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "state/records.h"
#include "tk/tk.h"

// The three integer variables of one ImageTransform (y + downwards, as stored).
struct TransformVars {
    tk::IntVar x;
    tk::IntVar y;
    tk::IntVar width;
};

// One row of the mouth tab's list: its widgets and variables.
struct MouthRow {
    std::string frame;  // widget path inside mouth_list_frame
    std::string label;  // widget showing the row's 1-based number
    tk::StringVar path_var;
    tk::DoubleVar min_var;
    tk::DoubleVar max_var;
    tk::IntVar x_var;
    tk::IntVar y_var;
    tk::IntVar width_var;
};

extern tk::StringVar character_path_var;
extern tk::IntVar mouth_x_var;
extern tk::IntVar mouth_y_var;
extern tk::IntVar mouth_width_var;
extern tk::StringVar mouth_render_mode_var;
extern tk::StringVar blink_path_var;
extern tk::IntVar blink_x_var;
extern tk::IntVar blink_y_var;
extern tk::IntVar blink_width_var;
extern tk::DoubleVar blink_min_interval_var;
extern tk::DoubleVar blink_max_interval_var;
extern tk::BoolVar blink_test_display_var;
extern tk::StringVar blink_render_mode_var;
extern tk::BoolVar vowel_mode_enabled_var;
extern tk::StringVar vowel_render_mode_var;
extern VowelMap<tk::StringVar> full_vowel_path_vars;
extern VowelMap<TransformVars> full_vowel_transform_vars;
extern tk::BoolVar full_vowel_adjust_mode_var;
extern tk::StringVar full_vowel_adjust_key_var;
extern VowelMap<tk::StringVar> full_blink_vowel_path_vars;
extern VowelMap<TransformVars> full_blink_vowel_transform_vars;
extern tk::BoolVar full_blink_vowel_adjust_mode_var;
extern tk::StringVar full_blink_vowel_adjust_key_var;
extern tk::DoubleVar vowel_silence_threshold_var;
extern tk::DoubleVar vowel_sensitivity_var;
extern CalibrationTargets vowel_calibration_targets;  // changes under state_lock
extern tk::StringVar vowel_calibration_status_var;
extern std::array<tk::StringVar, 5> vowel_calibration_label_vars;  // "a" to "o"
extern tk::StringVar manual_test_mode_var;
extern VowelMap<TransformVars> vowel_transform_vars;
extern VowelMap<tk::StringVar> vowel_path_vars;
extern tk::BoolVar vowel_adjust_mode_var;
extern tk::StringVar vowel_adjust_key_var;
extern tk::StringVar mic_var;
extern tk::BoolVar adjust_mode_var;
extern tk::StringVar adjust_mouth_var;
extern tk::StringVar adjust_status_var;
extern bool adjust_loading_values;
extern tk::StringVar calibration_target_var;
extern tk::StringVar background_name_var;
extern tk::BoolVar obs_mode_var;
// Rows are held by pointer so that a row keeps its identity (and the
// addresses its callbacks capture) while the list around it changes.
extern std::vector<std::unique_ptr<MouthRow>> mouth_rows;
extern tk::StringVar status_var;
extern tk::StringVar vowel_live_var;

// Program-wide values the render loop reads without a lock.
extern std::atomic<bool> adjust_mode;
extern std::atomic<int> adjust_mouth_index;
// Last cleanly read value of mouth_width_var, kept by the main thread.
extern std::atomic<int> mouth_width_mirror;

// The preview background colour; saving reads it, the snapshot copies it.
extern RgbColor current_background_color;

// Creates every name above, seeded from `settings`.
void create_control_variables();
