#include "state/snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "state/control_vars.h"
#include "state/settings_table.h"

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

void take(RgbColor& colour, const RgbColor& value) { colour = value; }

void take(VowelPathMap& paths, const VowelMap<tk::StringVar>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) take(paths[i], vars[i]);
}

void take(VowelTransformMap& transforms, const VowelMap<TransformVars>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        take(transforms[i].x, vars[i].x);
        take(transforms[i].y, vars[i].y);
        take(transforms[i].width, vars[i].width);
    }
}

// The first fill leaves the app's own records (the mouth rows) as the
// record has them: at start-up they are built after it.
void fill(SharedSettings& s, bool first) {
    for_each_plain_setting([&](const SettingRow&, const auto& setting) {
        if (setting.snapshot) take(s.*setting.snapshot, *setting.var);
    });
    for_each_setting<OwnSetting>([&](const SettingRow&, const OwnSetting& setting) {
        if (setting.snapshot && !first) setting.snapshot(s);
    });
    for_each_setting<PathMapSetting, TransformMapSetting>(
        [&](const SettingRow&, const auto& setting) { take(s.*setting.snapshot, *setting.vars); });
    for_each_setting<ColourSetting>(
        [&](const SettingRow&, const ColourSetting& setting) { take(s.*setting.snapshot, *setting.value); });
}

}  // namespace

SharedSettings::SharedSettings() {
    for_each_plain_setting([this](const SettingRow&, const auto& setting) {
        if (!setting.snapshot) return;
        auto& field = this->*setting.snapshot;
        field = std::remove_reference_t<decltype(field)>(setting.fallback);
    });
    for_each_setting<TransformMapSetting>([this](const SettingRow&, const TransformMapSetting& setting) {
        (this->*setting.snapshot).fill(setting.fallback);
    });
}

std::vector<MouthRowData> build_mouth_data() {
    std::vector<MouthRowData> rows;
    rows.reserve(mouth_rows.size());
    for (const auto& row : mouth_rows) {
        MouthRowData data;
        data.path = row->path_var.get();
        data.min = read_or(row->min_var, data.min);
        data.max = read_or(row->max_var, data.max);
        data.x = read_or(row->x_var, data.x);
        data.y = read_or(row->y_var, data.y);
        data.width = read_or(row->width_var, data.width);
        rows.push_back(std::move(data));
    }
    return rows;
}

void sync_shared_settings() {
    std::lock_guard lock(state_lock);
    fill(shared, false);
}

void fill_shared_settings_first() {
    shared = SharedSettings{};
    fill(shared, true);
}
