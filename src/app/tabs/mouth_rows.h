// The mouth-row list of the mouth tab: building, deleting and numbering rows
// and keeping the two row choosers in step with `mouth_rows`. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct MouthRow;

// Widgets of the mouth tab that the rows live in and keep up to date; set
// when the tab is built, empty until then (a chooser not built is skipped).
extern std::string mouth_list_frame;
extern std::string mouth_canvas;
extern std::string mouth_window;  // canvas item id of mouth_list_frame
extern std::string adjust_mouth_combo;
extern std::string calibration_target_combo;

// "口画像 {n}" for the 1-based position n.
std::string mouth_row_name(std::size_t position);

// A measured loudness as a row's bound: rounded to 5 decimals as printf rounds.
double rounded_bound(double loudness);

// Where a row is placed when its caller says nothing: the settings'
// mouth_x, mouth_y, mouth_width (0, -100, 80 when absent or not an integer).
struct RowPlacement {
    long long x, y, width;
};
RowPlacement settings_row_placement();

// Appends one row. An omitted minimum is 0.01 * rows-so-far + 0.003, an
// omitted maximum minimum + 0.01, an omitted placement that of
// settings_row_placement. Syncs the snapshot and signals a reload.
void add_mouth_row(const std::string& path = {}, std::optional<double> minimum = std::nullopt,
                   std::optional<double> maximum = std::nullopt,
                   std::optional<long long> mouth_x = std::nullopt,
                   std::optional<long long> mouth_y = std::nullopt,
                   std::optional<long long> mouth_width = std::nullopt);

// Runs `build`, which adds rows with add_mouth_row (and may write their
// variables), and leaves the choosers, the sliders and the snapshot as the
// same calls one by one would, with the choosers refreshed and the snapshot
// synced once rather than per row (and also when `build` fails part-way).
void add_mouth_rows_together(const std::function<void()>& build);

// Removes the row whose frame is `frame` (destroying the frame even when the
// row is no longer listed), keeps at least one row, renumbers, repairs the
// choosers and the fixed-display choice, syncs and signals a reload.
void delete_row(std::string frame);

// For a whole replacement of the list: destroys every row's frame (a failure
// ignored), drops its traces, variables and commands, and empties `mouth_rows`.
void clear_mouth_rows();

void renumber_mouth_rows();
// Lists the row names in both choosers; a chooser whose text is no longer
// listed moves to the first row (the fixed-display one also to index 0).
void update_mouth_comboboxes();
void update_mouth_scroll();
void resize_mouth_scroll(int canvas_width);
