#include "state/snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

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

// The variable's value, or none when it cannot be read.
template <class T, class V>
std::optional<T> read(const V& var) {
    try {
        if constexpr (std::is_same_v<T, int>) return to_int(var.get());
        else return var.get();
    } catch (const tk::ReadError&) {
        return std::nullopt;
    }
}

// A row field that cannot be read takes its fall-back.
template <class T, class V>
T read_or(const V& var, T fallback) {
    return read<T>(var).value_or(fallback);
}

// A field that cannot be read (a spin box being typed in) keeps its last
// good value, so that it never holds up the others.
template <class T, class V>
void take(T& field, const V& var) {
    if (auto value = read<T>(var)) field = std::move(*value);
}

void take_paths(VowelPathMap& paths, const VowelMap<tk::StringVar>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) take(paths[i], vars[i]);
}

void take_transforms(VowelTransformMap& transforms, const VowelMap<TransformVars>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        take(transforms[i].x, vars[i].x);
        take(transforms[i].y, vars[i].y);
        take(transforms[i].width, vars[i].width);
    }
}

void fill(SharedSettings& s, bool with_rows) {
    take(s.character_path, character_path_var);
    s.mouth_images = with_rows ? build_mouth_data() : std::vector<MouthRowData>{};
    take(s.blink_path, blink_path_var);
    take(s.blink_min_interval, blink_min_interval_var);
    take(s.blink_max_interval, blink_max_interval_var);
    take(s.blink_test_display, blink_test_display_var);
    take(s.blink_render_mode, blink_render_mode_var);
    take(s.vowel_mode_enabled, vowel_mode_enabled_var);
    take(s.vowel_render_mode, vowel_render_mode_var);
    take_paths(s.full_vowel_paths, full_vowel_path_vars);
    take_transforms(s.full_vowel_transforms, full_vowel_transform_vars);
    take(s.full_vowel_adjust_mode, full_vowel_adjust_mode_var);
    take(s.full_vowel_adjust_key, full_vowel_adjust_key_var);
    take_paths(s.full_blink_vowel_paths, full_blink_vowel_path_vars);
    take_transforms(s.full_blink_vowel_transforms, full_blink_vowel_transform_vars);
    take(s.full_blink_vowel_adjust_mode, full_blink_vowel_adjust_mode_var);
    take(s.full_blink_vowel_adjust_key, full_blink_vowel_adjust_key_var);
    take(s.vowel_silence_threshold, vowel_silence_threshold_var);
    take(s.vowel_sensitivity, vowel_sensitivity_var);
    take_transforms(s.vowel_transforms, vowel_transform_vars);
    take_paths(s.vowel_paths, vowel_path_vars);
    take(s.vowel_adjust_mode, vowel_adjust_mode_var);
    take(s.vowel_adjust_key, vowel_adjust_key_var);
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
