#include "app/actions/apply.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/actions/unreadable_fields.h"
#include "app/actions/vowel_calibration.h"
#include "app/tabs/draw_modes.h"
#include "app/tabs/mouth_rows.h"
#include "logging/log.h"
#include "placement/background.h"
#include "placement/fixed_display.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "state/settings_table.h"
#include "state/snapshot.h"
#include "voice/capture.h"

using json = nlohmann::ordered_json;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw TracedError(what); }

// For error texts only: never fails, whatever bytes a text holds.
std::string shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A text variable takes a stored text as it is and anything else as its JSON text.
std::string as_text(const json& value) { return value.is_string() ? value.get<std::string>() : dump_json(value); }

long long as_int(const json& value, const std::string& what) {
    if (auto n = stored_int(value)) return *n;
    refuse(what + " を整数にできません: " + shown(value));
}

double as_double(const json& value, const std::string& what) {
    if (auto d = stored_double(value)) return *d;
    refuse(what + " を数値にできません: " + shown(value));
}

const json* member(const json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A stored value into the variable of its key, converted as its kind says.
void set_from(const tk::StringVar& var, const json& value, const char*) { var.set(as_text(value)); }
void set_from(const tk::IntVar& var, const json& value, const char* key) { var.set(as_int(value, key)); }
void set_from(const tk::DoubleVar& var, const json& value, const char* key) { var.set(as_double(value, key)); }
void set_from(const tk::BoolVar& var, const json& value, const char*) { var.set(stored_truth(value)); }

const json& stored_map(const json* v, const char* key) {
    static const json empty = json::object();
    if (!v) return empty;
    if (!v->is_object()) refuse(std::string(key) + " がマップではありません。");
    return *v;
}

void set_stored(const PathMapSetting& setting, const json* stored, const char* key) {
    const json& map = stored_map(stored, key);
    for (VowelKey vowel : VOWEL_KEYS) {
        const json* v = member(map, std::string(name_of(vowel)).c_str());
        (*setting.vars)[index_of(vowel)].set(v ? as_text(*v) : std::string());
    }
}

void set_stored(const TransformMapSetting& setting, const json* stored, const char* key) {
    const json& map = stored_map(stored, key);
    const ImageTransform& fallback = setting.fallback;
    for (VowelKey vowel : VOWEL_KEYS) {
        const std::string name(name_of(vowel));
        const json* v = member(map, name.c_str());
        const json& transform = v ? *v : json::object();
        if (!transform.is_object()) refuse(std::string(key) + " の " + name + " がマップではありません。");
        const std::string what = std::string(key) + " の " + name;
        const TransformVars& t = (*setting.vars)[index_of(vowel)];
        const json* x = member(transform, "x");
        const json* y = member(transform, "y");
        const json* width = member(transform, "width");
        t.x.set(x ? as_int(*x, what + " x") : fallback.x);
        t.y.set(y ? as_int(*y, what + " y") : fallback.y);
        t.width.set(width ? as_int(*width, what + " width") : fallback.width);
    }
}

void set_stored(const TargetsSetting& setting, const json* stored, const char*) {
    CalibrationTargets targets = stored ? calibration_targets_from(*stored) : CalibrationTargets{};
    std::lock_guard lock(state_lock);
    *setting.value = std::move(targets);
}

void set_stored(const ColourSetting& setting, const json* stored, const char*) {
    *setting.value = stored ? background_color_from(*stored) : setting.fallback;
}

// The plain keys and the keys of a shape of their own of one step; a missing
// key takes its default.
void apply_step(const json& data, ApplyStep step) {
    for_each_plain_setting([&](const SettingRow& row, const auto& setting) {
        if (setting.step != step) return;
        const json* v = member(data, row.key);
        if (v) set_from(*setting.var, *v, row.key);
        else setting.var->set(setting.fallback);
    });
    for_each_shaped_setting([&](const SettingRow& row, const auto& setting) {
        if (setting.step == step) set_stored(setting, member(data, row.key), row.key);
    });
}

// One stored row through add_mouth_row: an absent member takes the row
// defaults of the file, a null one add_mouth_row's own. A bound that is no
// number goes into its variable as it stands, so that saving refuses it.
void add_stored_row(const json& item) {
    const json* path = member(item, "path");
    const json* low = member(item, "min");
    const json* high = member(item, "max");

    const auto bound = [](const json* v, double absent) -> std::optional<double> {
        if (!v) return absent;
        if (v->is_number() || v->is_boolean()) return stored_double(*v);
        return std::nullopt;
    };
    const auto placement = [&](const char* key, long long absent) -> std::optional<long long> {
        const json* v = member(item, key);
        if (!v) return absent;
        if (v->is_null()) return std::nullopt;
        return as_int(*v, std::string("口画像の ") + key);
    };
    const bool raw_low = low && !low->is_null() && !low->is_number() && !low->is_boolean();
    const bool raw_high = high && !high->is_null() && !high->is_number() && !high->is_boolean();
    if (high && high->is_null() && raw_low) refuse("口画像の下限が数値ではないため上限を決められません: " + shown(*low));

    const std::optional<long long> x = placement("x", MOUTH_PART_PLACEMENT.x);
    const std::optional<long long> y = placement("y", MOUTH_PART_PLACEMENT.y);
    const std::optional<long long> width = placement("width", MOUTH_PART_PLACEMENT.width);
    add_mouth_row(path && !path->is_null() ? as_text(*path) : std::string(), bound(low, FIRST_ROW_MIN), bound(high, FIRST_ROW_MAX),
                  x, y, width);
    const MouthRow& row = *mouth_rows.back();
    if (raw_low) row.min_var.set_obj(tk::to_obj(as_text(*low)));
    if (raw_high) row.max_var.set_obj(tk::to_obj(as_text(*high)));
}

void apply_mouth_rows(const json& data) {
    clear_mouth_rows();
    add_mouth_rows_together([&] {
        const json* images = member(data, "mouth_images");
        if (images) {
            if (!images->is_array()) refuse("mouth_images がリストではありません。");
            for (const json& item : *images) {
                if (!item.is_object()) refuse("mouth_images の項目がマップではありません。");
                add_stored_row(item);
            }
        }
        if (mouth_rows.empty()) add_mouth_row("", FIRST_ROW_MIN, FIRST_ROW_MAX);
    });
    adjust_mouth_index = 0;
    update_mouth_comboboxes();
    load_selected_mouth_transform();
}

void apply_microphone(const json& data) {
    const json* stored = member(data, "mic_device");
    if (!stored) return;
    const std::optional<std::string> label = label_for_stored_device(device_map, *stored);
    if (!label) return;
    mic_var.set(*label);
    start_microphone(*device_index_of(device_map, *label));
}

void apply_steps(const SettingsData& data) {
    if (!data.is_object()) refuse("設定データがマップではありません。");

    using enum ApplyStep;
    apply_step(data, first);
    apply_mouth_rows(data);
    apply_step(data, after_mouth_rows);

    apply_step(data, vowel_targets);
    refresh_vowel_calibration_labels();

    for (ApplyStep step : {mouth_part_paths, mouth_part_placements, whole_picture_paths, whole_picture_placements,
                           blinking_whole_picture_paths, blinking_whole_picture_placements, after_vowel_maps})
        apply_step(data, step);

    adjust_mode_var.set(false);
    adjust_mode = false;
    manual_test_mode_var.set("off");

    apply_step(data, background_colour);
    apply_step(data, after_background_colour);
    update_background_preview();

    apply_microphone(data);

    load_vowel_transform_to_ui();
    load_full_vowel_transform_to_ui();
    load_full_blink_vowel_transform_to_ui();
    update_vowel_render_mode_ui();
    update_adjust_status();
    sync_shared_settings();
    reload_event.set();
}

}  // namespace

bool apply_settings_data(const SettingsData& data, bool show_message) {
    try {
        apply_steps(data);
        if (show_message) tk::show_info("読み込み完了", "設定を読み込みました。");
        return true;
    } catch (const std::exception& error) {
        log_exception("設定適用失敗", error);
        tk::show_error("設定を読み込めません", failure_text(error));
        return false;
    }
}
