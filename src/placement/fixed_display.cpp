/*
 * Picks one mouth row by the number that ends the chooser's text and keeps that row's variables
 * and the three scales equal. Choosing a row copies row to scales; moving a scale copies scales to
 * row, then syncs the snapshot. adjust_loading_values keeps the first direction from setting off
 * the second. The index is stored unclamped and limited at each use to the rows present then.
 */
#include "placement/fixed_display.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "state/control_vars.h"
#include "state/snapshot.h"

std::size_t clamp_row_index(int index, std::size_t count) {
    // Negatives are settled before the cast, which would turn -1 into a huge number and so pick
    // the last row. With 3 rows, -1 gives 0 and 7 gives 2.
    if (index <= 0) return 0;
    return std::min(static_cast<std::size_t>(index), count - 1);
}

std::optional<int> row_number_from_name(std::string_view text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    auto begin = end;
    while (begin > 0 && !blank(text[begin - 1])) --begin;
    std::string_view word = text.substr(begin, end - begin);
    // from_chars accepts a leading minus but no plus.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be the number: "口 2" gives 2, while "口2", "2a" or a value beyond int
    // gives none.
    if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
    return value;
}

MouthRow* get_selected_mouth_row() {
    if (mouth_rows.empty()) return nullptr;
    return mouth_rows[clamp_row_index(adjust_mouth_index.load(), mouth_rows.size())].get();
}

void load_selected_mouth_transform() {
    MouthRow* row = get_selected_mouth_row();
    if (!row) return;
    // Each set below fires on_adjust_transform_changed. Without the flag, the first would copy the
    // previous row's y and width from the scales into this row. The destructor lowers the flag
    // even when a read throws.
    struct Guard {
        Guard() { adjust_loading_values = true; }
        ~Guard() { adjust_loading_values = false; }
    } guard;
    mouth_x_var.set(row->x_var.get());
    mouth_y_var.set(row->y_var.get());
    mouth_width_var.set(row->width_var.get());
}

void on_adjust_transform_changed() {
    if (adjust_loading_values) return;
    MouthRow* row = get_selected_mouth_row();
    if (!row) return;
    try {
        row->x_var.set(mouth_x_var.get());
        row->y_var.set(mouth_y_var.get());
        row->width_var.set(mouth_width_var.get());
    } catch (const tk::Error&) {
        return;
    }
    sync_shared_settings();
}

void update_adjust_status() {
    if (adjust_mode_var.get()) {
        std::string name = adjust_mouth_var.get();
        if (name.empty()) name = "口画像";
        adjust_status_var.set("ON：" + name + " を固定表示中（マイク音量に関係なく表示）");
    } else {
        adjust_status_var.set("OFF：通常の口パク表示です");
    }
}

void toggle_adjust_mode() {
    adjust_mode = adjust_mode_var.get();
    update_adjust_status();
    sync_shared_settings();
}

void change_adjust_mouth() {
    auto number = row_number_from_name(adjust_mouth_var.get());
    // Names count from 1 and indexes from 0, so "口 3" stores 2. INT_MIN is kept out because taking
    // 1 from it would overflow; like text without a number, it selects the first row. The load
    // below already reads this index.
    adjust_mouth_index = number && *number > INT_MIN ? *number - 1 : 0;
    load_selected_mouth_transform();
    update_adjust_status();
    sync_shared_settings();
}
