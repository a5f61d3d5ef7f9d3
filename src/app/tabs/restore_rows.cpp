/*
 * Turns the JSON in `settings` into calls of add_mouth_row, all made inside one
 * add_mouth_rows_together callback. Values pass through helpers that tell an absent value,
 * replaced silently, from an unreadable one, replaced with a warning. A row's own value wins over
 * the global placement, which in turn wins over the built-in constants. When no stored row could
 * be added, a single row is built from the older settings.
 */
#include "app/tabs/restore_rows.h"

#include <string>

#include "app/tabs/mouth_rows.h"
#include "logging/log.h"
#include "state/records.h"
#include "state/settings.h"

namespace {

using Json = nlohmann::ordered_json;

// Gives compact one-line JSON for the log. The replace handler substitutes invalid UTF-8 instead
// of throwing, so reporting a bad value does not stop the restore.
std::string shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Returns null when the key is absent. Otherwise the pointer leads into `map` itself and holds
// only as long as that entry stays in place.
const Json* member(const Json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A stored value that does not convert must not stop the start: it falls
// back to what an absent value gives, with a warning.
double stored_number_or(const Json* value, double fallback, const std::string& what) {
    if (!value) return fallback;
    if (auto number = stored_double(*value)) return *number;
    log_warning("保存された" + what + "を数値として読めないため既定値を使います: " + shown(*value));
    return fallback;
}

long long stored_integer_or(const Json* value, long long fallback, const std::string& what) {
    if (!value) return fallback;
    if (auto number = stored_int(*value)) return *number;
    log_warning("保存された" + what + "を整数として読めないため既定値を使います: " + shown(*value));
    return fallback;
}

// A number or other non-string value is not converted to text; it gives the empty path, the same
// as an absent one.
std::string stored_path_or_empty(const Json* value, const std::string& what) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    log_warning("保存された" + what + "が文字列ではないため空にします: " + shown(*value));
    return {};
}

struct Placement {
    long long x, y, width;
};

// Each field falls back by itself: an unreadable mouth_x takes the constant's x while a good
// mouth_y is still used.
Placement settings_placement() {
    return {stored_integer_or(member(settings, "mouth_x"), MOUTH_PART_PLACEMENT.x, "mouth_x"),
            stored_integer_or(member(settings, "mouth_y"), MOUTH_PART_PLACEMENT.y, "mouth_y"),
            stored_integer_or(member(settings, "mouth_width"), MOUTH_PART_PLACEMENT.width, "mouth_width")};
}

// One stored row; false when it is not a map and was skipped.
bool restore_row(const Json& row, std::size_t position) {
    const std::string name = mouth_row_name(position);
    if (!row.is_object()) {
        log_warning("保存された" + name + "が設定データではないため読み飛ばします: " + shown(row));
        return false;
    }
    // The older "threshold" only supplies defaults for the band. A row holding just a threshold of
    // 0.2 gets min 0.2 and max 0.2 + MOUTH_ROW_BAND_STEP; with neither threshold nor min, the band
    // starts at FIRST_ROW_MIN.
    const double base = stored_number_or(member(row, "threshold"), FIRST_ROW_MIN, name + "の threshold");
    const std::string path = stored_path_or_empty(member(row, "path"), name + "の path");
    const double minimum = stored_number_or(member(row, "min"), base, name + "の min");
    const double maximum = stored_number_or(member(row, "max"), base + MOUTH_ROW_BAND_STEP, name + "の max");
    const Placement fallback = settings_placement();
    const long long x = stored_integer_or(member(row, "x"), fallback.x, name + "の x");
    const long long y = stored_integer_or(member(row, "y"), fallback.y, name + "の y");
    const long long width = stored_integer_or(member(row, "width"), fallback.width, name + "の width");
    add_mouth_row(path, minimum, maximum, x, y, width);
    return true;
}

}  // namespace

void restore_mouth_rows() {
    add_mouth_rows_together([] {
        std::size_t restored = 0;
        const Json* images = member(settings, "mouth_images");
        // A value that stored_truth rejects skips the whole block without a warning, and the
        // single-row fallback below takes over.
        if (images && stored_truth(*images)) {
            if (!images->is_array()) {
                log_warning("保存された mouth_images が一覧ではないため読み飛ばします: " + shown(*images));
            } else {
                std::size_t position = 0;
                // The position also counts skipped rows, so warnings name the place in the stored
                // list: if the first of three is skipped, the next is still number 2. `restored`
                // counts only the rows really added.
                for (const Json& row : *images)
                    if (restore_row(row, ++position)) ++restored;
            }
        }
        // Also passed when the list was present but each of its entries was skipped, which is how
        // at least one row remains. The path of that row may be empty.
        if (restored > 0) return;
        const std::string path = stored_path_or_empty(member(settings, "mouth_path"), "mouth_path");
        const Placement placement = settings_placement();
        add_mouth_row(path, FIRST_ROW_MIN, FIRST_ROW_MAX, placement.x, placement.y, placement.width);
    });
}
