/*
 * Keeps the list of mouth rows: each row is a Tk frame of widgets plus six Tk variables, owned by
 * an entry in mouth_rows. Buttons carry the row's frame path, and the row is looked up again on
 * each click. Edits in the path and bound fields reach the shared snapshot through write traces,
 * with a reload signalled for paths. Within add_mouth_rows_together these traces are silent and
 * the syncing waits for the end of the batch. The mouth tab must set mouth_list_frame before a row
 * is added.
 */
#include "app/tabs/mouth_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

#include "app/actions/pickers.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

std::string mouth_list_frame;
std::string mouth_canvas;
std::string mouth_window;
std::string adjust_mouth_combo;
std::string calibration_target_combo;

namespace {

// Rows are being built together (add_mouth_rows_together): the upkeep that
// each one would do is done once at the end instead.
bool building_together = false;
bool first_of_batch = false;

// The sync comes before the event, so a reload it triggers finds the new rows in the snapshot.
void finish_added_rows() {
    update_mouth_comboboxes();
    sync_shared_settings();
    reload_event.set();
}

// Every row button calls this one command with its action and the row's
// frame, so nothing Tcl keeps can point at a row that has gone.
constexpr const char* ROW_COMMAND = "::tv_mouth_row";

// Null once the row is deleted. The pointer survives growth of the list, because mouth_rows holds
// each row by unique_ptr, but not the row's deletion.
MouthRow* find_row(const std::string& frame) {
    for (auto& row : mouth_rows)
        if (row->frame == frame) return row.get();
    return nullptr;
}

// A stored value that is no integer gives the default, as start-up warned
// when it made the scales.
long long placement_from_settings(const char* key, long long fallback) {
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    return stored_int(*it).value_or(fallback);
}

// Write trace of the bounds: they alter no picture, so no reload is signalled. In a batch the
// trace is ignored, as finish_added_rows syncs once.
void changed() {
    if (!building_together) sync_shared_settings();
}

void path_changed() {
    if (building_together) return;
    sync_shared_settings();
    reload_event.set();
}

void choose_image(const std::string& frame) {
    bool is_parts_mode = mouth_render_mode_var.get() == "parts";
    auto path = is_parts_mode ? pick_picture("口画像を選択", true, "口画像エラー")
                              : pick_picture("完成画像を選択", false, "完成画像エラー");
    if (!path) return;
    // The dialog was modal: the row may have gone meanwhile.
    MouthRow* row = find_row(frame);
    if (!row) return;
    row->path_var.set(*path);
    sync_shared_settings();
    reload_event.set();
    status_var.set("画像を読み込みました");
}

// No sync is needed here: setting the variable fires its write trace, which runs changed.
void set_bound_now(const std::string& frame, bool upper) {
    MouthRow* row = find_row(frame);
    if (!row) return;
    (upper ? row->max_var : row->min_var).set(rounded_bound(volume.load()));
}

void row_action(const std::vector<std::string>& args) {
    if (args.size() != 2) throw tk::Error("usage: action frame");
    const std::string& action = args[0];
    const std::string& frame = args[1];
    if (action == "choose") choose_image(frame);
    else if (action == "delete") delete_row(frame);
    else if (action == "min_now") set_bound_now(frame, false);
    else if (action == "max_now") set_bound_now(frame, true);
    else throw tk::Error("unknown row action " + action);
}

std::vector<std::string> row_command(const char* action, const std::string& frame) {
    return {ROW_COMMAND, action, frame};
}

// Traces go with the variables, so dropping a row triggers no sync of a half-removed list. The
// row's variables must not be used afterwards.
void forget_row(const MouthRow& row) {
    for (const tk::Var* var : std::initializer_list<const tk::Var*>{
             &row.path_var, &row.min_var, &row.max_var, &row.x_var, &row.y_var, &row.width_var})
        if (var->valid()) var->remove_traces_and_unset();
}

void destroy_frame(const std::string& frame) {
    try {
        tk::call({"destroy", frame});
    } catch (const tk::Error&) {
        // A frame already gone is what we wanted.
    }
}

// Names follow position alone: after row 2 of 3 is deleted, the former third row is listed as 口画像
// 2.
std::vector<std::string> row_names() {
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= mouth_rows.size(); ++i) names.push_back(mouth_row_name(i));
    return names;
}

// Lists `names` in the chooser; moves a text that is no longer listed to the
// first name. True when it moved.
bool refresh_chooser(const std::string& combo, const tk::StringVar& var,
                     const std::vector<std::string>& names) {
    if (combo.empty()) return false;
    tk::call({combo, "configure", "-values", names});
    // With three rows cut to two, a chooser showing 口画像 3 moves to 口画像 1, while one showing 口画像 2
    // stays. An empty list leaves the text alone.
    if (names.empty() || std::find(names.begin(), names.end(), var.get()) != names.end()) return false;
    var.set(names.front());
    return true;
}

std::string decimal(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu", n);
    return text;
}

}  // namespace

std::string mouth_row_name(std::size_t position) { return "口画像 " + decimal(position); }

double rounded_bound(double loudness) {
    // Going through text gives the double nearest to the five-decimal figure, so 0.0123456 becomes
    // 0.01235 and the field shows no long tail.
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", loudness);
    double value = 0.0;
    std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

RowPlacement settings_row_placement() {
    return {placement_from_settings("mouth_x", MOUTH_PART_PLACEMENT.x),
            placement_from_settings("mouth_y", MOUTH_PART_PLACEMENT.y),
            placement_from_settings("mouth_width", MOUTH_PART_PLACEMENT.width)};
}

void add_mouth_row(const std::string& path, std::optional<double> minimum, std::optional<double> maximum,
                   std::optional<long long> mouth_x, std::optional<long long> mouth_y,
                   std::optional<long long> mouth_width) {
    tk::command(ROW_COMMAND, row_action);
    const std::size_t index = mouth_rows.size();
    // The index is taken before the row is appended. A third row (index 2) gets 0.01 * 2 + 0.003 =
    // 0.023 and, from that, 0.033 as maximum; a given minimum of 0.05 with no maximum gives 0.06.
    if (!minimum) minimum = MOUTH_ROW_BAND_STEP * static_cast<double>(index) + FIRST_ROW_MIN;
    if (!maximum) maximum = *minimum + MOUTH_ROW_BAND_STEP;
    if (!mouth_x || !mouth_y || !mouth_width) {
        const RowPlacement placement = settings_row_placement();
        if (!mouth_x) mouth_x = placement.x;
        if (!mouth_y) mouth_y = placement.y;
        if (!mouth_width) mouth_width = placement.width;
    }

    // The counter only goes up, so a frame name is not reused after a deletion and an old command
    // cannot hit a newer row.
    static unsigned long next_frame = 0;
    const std::string frame = mouth_list_frame + ".row" + decimal(++next_frame);
    tk::call({"frame", frame, "-relief", "groove", "-bd", 1, "-padx", 5, "-pady", 4});
    tk::call({"pack", frame, "-fill", "x", "-pady", 3});

    auto row = std::make_unique<MouthRow>();
    row->frame = frame;
    row->path_var = tk::StringVar::create(tk::unique_name("mouth_row_path"), path);
    row->min_var = tk::DoubleVar::create(tk::unique_name("mouth_row_min"), *minimum);
    row->max_var = tk::DoubleVar::create(tk::unique_name("mouth_row_max"), *maximum);
    row->x_var = tk::IntVar::create(tk::unique_name("mouth_row_x"), *mouth_x);
    row->y_var = tk::IntVar::create(tk::unique_name("mouth_row_y"), *mouth_y);
    row->width_var = tk::IntVar::create(tk::unique_name("mouth_row_width"), *mouth_width);

    const std::string upper = frame + ".upper";
    const std::string lower = frame + ".lower";
    tk::call({"frame", upper});
    tk::call({"pack", upper, "-fill", "x"});
    row->label = upper + ".number";
    tk::call({"label", row->label, "-text", decimal(index + 1), "-width", 3});
    tk::call({"pack", row->label, "-side", "left"});
    tk::call({"ttk::entry", upper + ".path", "-textvariable", row->path_var.name()});
    tk::call({"pack", upper + ".path", "-side", "left", "-fill", "x", "-expand", 1});

    // The pointer is empty after the move, hence the reference; it stays valid because the
    // MouthRow itself lives on the heap and does not move when the list grows.
    MouthRow& added = *row;
    mouth_rows.push_back(std::move(row));

    tk::call({"button", upper + ".choose", "-text", "選択", "-command", row_command("choose", frame)});
    tk::call({"pack", upper + ".choose", "-side", "left", "-padx", 3});
    tk::call({"button", upper + ".delete", "-text", "－", "-width", 2, "-command", row_command("delete", frame)});
    tk::call({"pack", upper + ".delete", "-side", "left"});

    tk::call({"frame", lower});
    tk::call({"pack", lower, "-fill", "x", "-pady", std::vector<std::string>{"4", "0"}});
    tk::call({"label", lower + ".min_label", "-text", "下限"});
    tk::call({"pack", lower + ".min_label", "-side", "left"});
    // The limits 0 and 1 bind the arrows; text typed into the field is not held to them.
    tk::call({"ttk::spinbox", lower + ".min", "-from", 0, "-to", 1, "-increment", 0.001, "-width", 8,
              "-textvariable", added.min_var.name()});
    tk::call({"pack", lower + ".min", "-side", "left", "-padx", 2});
    tk::call({"label", lower + ".max_label", "-text", "上限"});
    tk::call({"pack", lower + ".max_label", "-side", "left", "-padx", std::vector<std::string>{"12", "0"}});
    tk::call({"ttk::spinbox", lower + ".max", "-from", 0, "-to", 1, "-increment", 0.001, "-width", 8,
              "-textvariable", added.max_var.name()});
    tk::call({"pack", lower + ".max", "-side", "left", "-padx", 2});
    tk::call({"button", lower + ".min_now", "-text", "現在音量→下限", "-command", row_command("min_now", frame)});
    tk::call({"pack", lower + ".min_now", "-side", "left", "-padx", 5});
    tk::call({"button", lower + ".max_now", "-text", "現在音量→上限", "-command", row_command("max_now", frame)});
    tk::call({"pack", lower + ".max_now", "-side", "left"});

    // Lists each window created above, so a widget added to the row has to be named here as well.
    for (const std::string& window :
         {frame, upper, added.label, upper + ".path", upper + ".choose", upper + ".delete", lower,
          lower + ".min_label", lower + ".min", lower + ".max_label", lower + ".max", lower + ".min_now",
          lower + ".max_now"})
        tk::defer_input_context(window);

    // Attached last, so the initial values set off no sync. The placement variables get no trace
    // here.
    added.min_var.trace_write(changed);
    added.max_var.trace_write(changed);
    added.path_var.trace_write(path_changed);

    // Once a row is in, the choosers only grow: refreshing them for the first
    // row of a batch and at its end gives what refreshing for each would.
    if (building_together && !first_of_batch) return;
    first_of_batch = false;
    update_mouth_comboboxes();
    // The sliders need filling just once, when the list gets its first row; later rows do not
    // change the selected one.
    if (mouth_rows.size() == 1) load_selected_mouth_transform();
    if (building_together) return;
    sync_shared_settings();
    reload_event.set();
}

void add_mouth_rows_together(const std::function<void()>& build) {
    // A guard clears both flags even when build throws. It closes before finish_added_rows runs,
    // on either path. Batches must not nest: the inner one would clear the flags of the outer.
    struct Together {
        Together() { building_together = first_of_batch = true; }
        ~Together() { building_together = first_of_batch = false; }
    };
    try {
        Together together;
        build();
    } catch (...) {
        // What was built stays, and is shown as it stands.
        finish_added_rows();
        throw;
    }
    finish_added_rows();
}

// By value: callers pass the row's own frame, which dies on the way.
void delete_row(std::string frame) {
    auto it = std::find_if(mouth_rows.begin(), mouth_rows.end(),
                           [&](const auto& row) { return row->frame == frame; });
    if (it != mouth_rows.end()) {
        // Its variables go before the frame, so no widget or trace outlives them.
        std::unique_ptr<MouthRow> row = std::move(*it);
        mouth_rows.erase(it);
        forget_row(*row);
    }
    destroy_frame(frame);
    if (mouth_rows.empty()) add_mouth_row("", FIRST_ROW_MIN, FIRST_ROW_MAX);
    const int last = static_cast<int>(mouth_rows.size()) - 1;
    // At least one row exists by now, so last is 0 or more. Index 2 after three rows become two is
    // clamped to 1; if the chooser still showed 口画像 3, update_mouth_comboboxes then sets it to 0,
    // in step with the text.
    adjust_mouth_index = std::max(0, std::min(adjust_mouth_index.load(), last));
    renumber_mouth_rows();
    update_mouth_comboboxes();
    load_selected_mouth_transform();
    update_adjust_status();
    sync_shared_settings();
    reload_event.set();
}

void clear_mouth_rows() {
    // Leaves the choosers, the selected index and the snapshot as they were, so the caller has to
    // add rows next.
    for (const auto& row : mouth_rows) {
        forget_row(*row);
        destroy_frame(row->frame);
    }
    mouth_rows.clear();
}

void renumber_mouth_rows() {
    for (std::size_t i = 0; i < mouth_rows.size(); ++i)
        tk::call({mouth_rows[i]->label, "configure", "-text", decimal(i + 1)});
}

void update_mouth_comboboxes() {
    const std::vector<std::string> names = row_names();
    // Setting the variable does not raise the chooser's selection event, so the index that goes
    // with it is reset by hand.
    if (refresh_chooser(adjust_mouth_combo, adjust_mouth_var, names)) adjust_mouth_index = 0;
    refresh_chooser(calibration_target_combo, calibration_target_var, names);
}

void update_mouth_scroll() {
    tk::call({mouth_canvas, "configure", "-scrollregion", tk::call({mouth_canvas, "bbox", "all"})});
}

void resize_mouth_scroll(int canvas_width) {
    // The embedded list takes the canvas width, so its rows stretch with the window.
    tk::call({mouth_canvas, "itemconfigure", mouth_window, "-width", canvas_width});
}
