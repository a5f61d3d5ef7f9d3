// The mouth fixed display and the placement of the chosen mouth row: the
// three scale variables mirror one row's x, y and width. Main thread; the
// render loop reads `adjust_mode` and `adjust_mouth_index` (control_vars.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct MouthRow;

// `index` limited to 0 .. count - 1 (count > 0).
std::size_t clamp_row_index(int index, std::size_t count);
// The last blank-separated word of a chooser text as a decimal integer.
std::optional<int> row_number_from_name(std::string_view text);

// The row at the clamped adjust_mouth_index, or nullptr with no rows.
MouthRow* get_selected_mouth_row();
// Shows the chosen row's placement on the scales without writing it back.
void load_selected_mouth_transform();
// Write trace of mouth_x_var, mouth_y_var and mouth_width_var: copies all
// three into the chosen row and syncs; stops silently at a failed read.
void on_adjust_transform_changed();
void update_adjust_status();
// Command of the fixed-display check button.
void toggle_adjust_mode();
// <<ComboboxSelected>> of the row chooser.
void change_adjust_mouth();
