/*
 * Turns saved settings into mouth rows and the rows back into settings. Two readers differ in
 * strictness: restore_mouth_rows logs what it cannot read and goes on with a fallback, while
 * apply_stored_mouth_rows throws. Both add rows through add_mouth_row inside
 * add_mouth_rows_together, so the choosers and the snapshot are brought up to date at the end of
 * the batch. The values then live in each row's Tk variables, which stored_mouth_rows reads back.
 */
#include "app/tabs/mouth_images.h"

#include <optional>
#include <string>

#include "app/tabs/mouth_rows.h"
#include "logging/log.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "state/records.h"
#include "state/settings.h"
#include "tk/tk.h"

namespace {

using Json = nlohmann::ordered_json;

// A stored value that does not convert must not stop the start: it falls
// back to what an absent value gives, with a warning.
double stored_number_or(const Json* value, double fallback, const std::string& what) {
    // A null pointer means the member is absent, which falls back silently; only a present value
    // that fails to convert is logged.
    if (!value) return fallback;
    if (auto number = stored_double(*value)) return *number;
    log_warning("保存された" + what + "を数値として読めないため既定値を使います: " + shown_json(*value));
    return fallback;
}

long long stored_integer_or(const Json* value, long long fallback, const std::string& what) {
    if (!value) return fallback;
    if (auto number = stored_int(*value)) return *number;
    log_warning("保存された" + what + "を整数として読めないため既定値を使います: " + shown_json(*value));
    return fallback;
}

std::string stored_path_or_empty(const Json* value, const std::string& what) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    log_warning("保存された" + what + "が文字列ではないため空にします: " + shown_json(*value));
    return {};
}

struct Placement {
    long long x, y, width;
};

Placement settings_placement() {
    return {stored_integer_or(stored_member(settings, "mouth_x"), MOUTH_PART_PLACEMENT.x, "mouth_x"),
            stored_integer_or(stored_member(settings, "mouth_y"), MOUTH_PART_PLACEMENT.y, "mouth_y"),
            stored_integer_or(stored_member(settings, "mouth_width"), MOUTH_PART_PLACEMENT.width, "mouth_width")};
}

// One stored row; false when it is not a map and was skipped.
bool restore_row(const Json& row, std::size_t position) {
    const std::string name = mouth_row_name(position);
    if (!row.is_object()) {
        log_warning("保存された" + name + "が設定データではないため読み飛ばします: " + shown_json(row));
        return false;
    }
    // A row with only the older threshold gets a band from it: 0.02 gives 0.02 to 0.03. With
    // neither threshold nor bounds it is 0.003 to 0.013. The default maximum builds on threshold,
    // not on the row's own min.
    const double base = stored_number_or(stored_member(row, "threshold"), FIRST_ROW_MIN, name + "の threshold");
    const std::string path = stored_path_or_empty(stored_member(row, "path"), name + "の path");
    const double minimum = stored_number_or(stored_member(row, "min"), base, name + "の min");
    const double maximum = stored_number_or(stored_member(row, "max"), base + MOUTH_ROW_BAND_STEP, name + "の max");
    const Placement fallback = settings_placement();
    const long long x = stored_integer_or(stored_member(row, "x"), fallback.x, name + "の x");
    const long long y = stored_integer_or(stored_member(row, "y"), fallback.y, name + "の y");
    const long long width = stored_integer_or(stored_member(row, "width"), fallback.width, name + "の width");
    add_mouth_row(path, minimum, maximum, x, y, width);
    return true;
}

void add_stored_row(const Json& item) {
    const Json* path = stored_member(item, "path");
    const Json* low = stored_member(item, "min");
    const Json* high = stored_member(item, "max");

    // An absent bound takes the given default; a null or non-numeric one gives nullopt, so
    // add_mouth_row first computes a number, which raw text can replace below.
    const auto bound = [](const Json* v, double absent) -> std::optional<double> {
        if (!v) return absent;
        if (v->is_number() || v->is_boolean()) return stored_double(*v);
        return std::nullopt;
    };
    const auto placement = [&](const char* key, long long absent) -> std::optional<long long> {
        const Json* v = stored_member(item, key);
        if (!v) return absent;
        if (v->is_null()) return std::nullopt;
        return applied_int(*v, std::string("口画像の ") + key);
    };
    const bool raw_low = low && !low->is_null() && !low->is_number() && !low->is_boolean();
    const bool raw_high = high && !high->is_null() && !high->is_number() && !high->is_boolean();
    // A null maximum is computed as minimum plus the band step. With text as the minimum,
    // add_mouth_row would compute it from the row's index instead, so this pair is refused.
    if (high && high->is_null() && raw_low)
        throw TracedError("口画像の下限が数値ではないため上限を決められません: " + shown_json(*low));

    // Converted before the row is created, so a refused placement leaves no half-made row behind.
    const std::optional<long long> x = placement("x", MOUTH_PART_PLACEMENT.x);
    const std::optional<long long> y = placement("y", MOUTH_PART_PLACEMENT.y);
    const std::optional<long long> width = placement("width", MOUTH_PART_PLACEMENT.width);
    add_mouth_row(path && !path->is_null() ? applied_text(*path) : std::string(), bound(low, FIRST_ROW_MIN),
                  bound(high, FIRST_ROW_MAX), x, y, width);
    const MouthRow& row = *mouth_rows.back();
    // set_obj puts the text into a variable made for a number. The write trace does nothing here,
    // since the caller's batch is still open.
    if (raw_low) row.min_var.set_obj(tk::to_obj(applied_text(*low)));
    if (raw_high) row.max_var.set_obj(tk::to_obj(applied_text(*high)));
}

}  // namespace

void restore_mouth_rows() {
    add_mouth_rows_together([] {
        std::size_t restored = 0;
        const Json* images = stored_member(settings, "mouth_images");
        if (images && stored_truth(*images)) {
            if (!images->is_array()) {
                log_warning("保存された mouth_images が一覧ではないため読み飛ばします: " + shown_json(*images));
            } else {
                std::size_t position = 0;
                // The position counts skipped entries too, so a warning names the place in the
                // stored list: if entry 1 is skipped, entry 2 is still reported as 口画像 2 though it
                // becomes the first row.
                for (const Json& row : *images)
                    if (restore_row(row, ++position)) ++restored;
            }
        }
        // No row has been restored when the list is missing, empty or wholly skipped; the single
        // mouth_path then supplies the one row.
        if (restored > 0) return;
        const std::string path = stored_path_or_empty(stored_member(settings, "mouth_path"), "mouth_path");
        const Placement placement = settings_placement();
        add_mouth_row(path, FIRST_ROW_MIN, FIRST_ROW_MAX, placement.x, placement.y, placement.width);
    });
}

void apply_stored_mouth_rows(const Json* images) {
    clear_mouth_rows();
    add_mouth_rows_together([&] {
        if (images) {
            // A throw in this lambda passes through add_mouth_rows_together, which still refreshes
            // the choosers and the snapshot; the selection reset after the batch is then not
            // reached.
            if (!images->is_array()) throw TracedError("mouth_images がリストではありません。");
            for (const Json& item : *images) {
                if (!item.is_object()) throw TracedError("mouth_images の項目がマップではありません。");
                add_stored_row(item);
            }
        }
        if (mouth_rows.empty()) add_mouth_row("", FIRST_ROW_MIN, FIRST_ROW_MAX);
    });
    adjust_mouth_index = 0;
    update_mouth_comboboxes();
    load_selected_mouth_transform();
}

void reset_mouth_rows() {
    // The placement is passed in full, so the settings' mouth_x, mouth_y and mouth_width play no
    // part, unlike for the empty-list row above. Outside a batch, add_mouth_row itself syncs and
    // signals the reload.
    clear_mouth_rows();
    add_mouth_row("", FIRST_ROW_MIN, FIRST_ROW_MAX, MOUTH_PART_PLACEMENT.x, MOUTH_PART_PLACEMENT.y,
                  MOUTH_PART_PLACEMENT.width);
}

// Read as the fields hold them: the preview's fall-backs for a bound being
// typed (build_mouth_data) would be stored as if the user had chosen them.
Json stored_mouth_rows() {
    Json rows = Json::array();
    for (const auto& row : mouth_rows)
        rows.push_back(Json{{"path", row->path_var.get()},
                            {"min", row->min_var.get()},
                            {"max", row->max_var.get()},
                            {"x", row->x_var.get()},
                            {"y", row->y_var.get()},
                            {"width", row->width_var.get()}});
    return rows;
}
