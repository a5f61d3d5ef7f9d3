#include "state/snapshot.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "state/control_vars.h"

SharedSettings shared;
std::mutex state_lock;
Event reload_event;
Event shutdown_event;

namespace {

// A typed-in value beyond int is held at int's ends rather than wrapped.
int to_int(long long value) {
    return int(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A row field that cannot be read takes its fall-back, whatever went wrong.
template <class V, class T>
T read_or(const V& var, T fallback) {
    try {
        if (auto value = var.try_get()) {
            if constexpr (std::is_same_v<T, int>) return to_int(*value);
            else return *value;
        }
    } catch (...) {
    }
    return fallback;
}

VowelPathMap read_paths(const VowelMap<tk::StringVar>& vars) {
    VowelPathMap paths;
    for (std::size_t i = 0; i < vars.size(); ++i) paths[i] = vars[i].get();
    return paths;
}

VowelTransformMap read_transforms(const VowelMap<TransformVars>& vars) {
    VowelTransformMap transforms;
    for (std::size_t i = 0; i < vars.size(); ++i)
        transforms[i] = {to_int(vars[i].x.get()), to_int(vars[i].y.get()), to_int(vars[i].width.get())};
    return transforms;
}

// Field by field, in order: a read that fails leaves that field and the
// later ones as they were. Maps are built whole before they are stored.
void fill(SharedSettings& s, bool with_rows) {
    s.character_path = character_path_var.get();
    s.mouth_images = with_rows ? build_mouth_data() : std::vector<MouthRowData>{};
    s.blink_path = blink_path_var.get();
    s.blink_min_interval = blink_min_interval_var.get();
    s.blink_max_interval = blink_max_interval_var.get();
    s.blink_test_display = blink_test_display_var.get();
    s.blink_render_mode = blink_render_mode_var.get();
    s.vowel_mode_enabled = vowel_mode_enabled_var.get();
    s.vowel_render_mode = vowel_render_mode_var.get();
    s.full_vowel_paths = read_paths(full_vowel_path_vars);
    s.full_vowel_transforms = read_transforms(full_vowel_transform_vars);
    s.full_vowel_adjust_mode = full_vowel_adjust_mode_var.get();
    s.full_vowel_adjust_key = full_vowel_adjust_key_var.get();
    s.full_blink_vowel_paths = read_paths(full_blink_vowel_path_vars);
    s.full_blink_vowel_transforms = read_transforms(full_blink_vowel_transform_vars);
    s.full_blink_vowel_adjust_mode = full_blink_vowel_adjust_mode_var.get();
    s.full_blink_vowel_adjust_key = full_blink_vowel_adjust_key_var.get();
    s.vowel_silence_threshold = vowel_silence_threshold_var.get();
    s.vowel_sensitivity = vowel_sensitivity_var.get();
    s.vowel_transforms = read_transforms(vowel_transform_vars);
    s.vowel_paths = read_paths(vowel_path_vars);
    s.vowel_adjust_mode = vowel_adjust_mode_var.get();
    s.vowel_adjust_key = vowel_adjust_key_var.get();
    s.background_color = current_background_color;
}

}  // namespace

std::vector<MouthRowData> build_mouth_data() {
    std::vector<MouthRowData> rows;
    rows.reserve(mouth_rows.size());
    for (const auto& row : mouth_rows) {
        MouthRowData data;
        data.path = row->path_var.get();
        data.min = read_or(row->min_var, 0.0);
        data.max = read_or(row->max_var, 0.1);
        data.x = read_or(row->x_var, 0);
        data.y = read_or(row->y_var, -100);
        data.width = read_or(row->width_var, 80);
        rows.push_back(std::move(data));
    }
    return rows;
}

void sync_shared_settings() {
    std::lock_guard lock(state_lock);
    fill(shared, true);
}

void fill_shared_settings_first() { fill(shared, false); }
