/*
 * Walks the settings tables once per ApplyStep, looks up each row's key in the given data and
 * writes the converted value, or the default, to where that setting lives. Plain settings go
 * through set_from, shaped ones through the set_stored overloads, and own settings through their
 * codec. apply_steps fixes the order of the steps and runs the refreshes that follow them.
 * Conversions report bad values by throwing, and apply_settings_data turns the exception into a
 * log entry, an error box and false.
 */
#include "app/actions/apply.h"

#include <mutex>
#include <string>

#include "app/actions/unreadable_fields.h"
#include "app/actions/vowel_calibration.h"
#include "app/own_settings.h"
#include "app/tabs/draw_modes.h"
#include "logging/log.h"
#include "placement/background.h"
#include "placement/fixed_display.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "state/settings_table.h"
#include "state/snapshot.h"

using json = nlohmann::ordered_json;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw TracedError(what); }

// A stored value into the variable of its key, converted as its kind says.
void set_from(const tk::StringVar& var, const json& value, const char*) { var.set(applied_text(value)); }
void set_from(const tk::IntVar& var, const json& value, const char* key) { var.set(applied_int(value, key)); }
void set_from(const tk::DoubleVar& var, const json& value, const char* key) { var.set(applied_double(value, key)); }
void set_from(const tk::BoolVar& var, const json& value, const char*) { var.set(stored_truth(value)); }

// A missing key yields a shared empty object, so every vowel lookup misses and takes its default.
// The object is static because a reference to it is returned. A value that is present but not an
// object, JSON null included, is refused.
const json& stored_map(const json* v, const char* key) {
    static const json empty = json::object();
    if (!v) return empty;
    if (!v->is_object()) refuse(std::string(key) + " がマップではありません。");
    return *v;
}

// All vowels are written, those absent from the map with an empty path, so no path from the
// earlier settings survives.
void set_stored(const PathMapSetting& setting, const json* stored, const char* key) {
    const json& map = stored_map(stored, key);
    for (VowelKey vowel : VOWEL_KEYS) {
        const json* v = stored_member(map, std::string(name_of(vowel)).c_str());
        (*setting.vars)[index_of(vowel)].set(v ? applied_text(*v) : std::string());
    }
}

void set_stored(const TransformMapSetting& setting, const json* stored, const char* key) {
    const json& map = stored_map(stored, key);
    const ImageTransform& fallback = setting.fallback;
    for (VowelKey vowel : VOWEL_KEYS) {
        const std::string name(name_of(vowel));
        const json* v = stored_member(map, name.c_str());
        // Both branches give a temporary whose life the reference extends, so the x, y and width
        // pointers below stay valid until the end of this pass.
        const json& transform = v ? *v : json::object();
        if (!transform.is_object()) refuse(std::string(key) + " の " + name + " がマップではありません。");
        const std::string what = std::string(key) + " の " + name;
        const TransformVars& t = (*setting.vars)[index_of(vowel)];
        const json* x = stored_member(transform, "x");
        const json* y = stored_member(transform, "y");
        const json* width = stored_member(transform, "width");
        // Each field falls back on its own: {"x": 5} sets x to 5 and takes y and width from the
        // fallback. A refused width throws after x and y are already set.
        t.x.set(x ? applied_int(*x, what + " x") : fallback.x);
        t.y.set(y ? applied_int(*y, what + " y") : fallback.y);
        t.width.set(width ? applied_int(*width, what + " width") : fallback.width);
    }
}

void set_stored(const TargetsSetting& setting, const json* stored, const char*) {
    // Converted before the lock is taken, so a refused value throws with the old targets
    // untouched, and the lock covers just a move.
    CalibrationTargets targets = stored ? calibration_targets_from(*stored) : CalibrationTargets{};
    std::lock_guard lock(state_lock);
    *setting.value = std::move(targets);
}

void set_stored(const ColourSetting& setting, const json* stored, const char*) {
    *setting.value = stored ? background_color_from(*stored) : setting.fallback;
}

// The keys of one step; a missing key takes its default.
void apply_step(const json& data, ApplyStep step) {
    for_each_plain_setting([&](const SettingRow& row, const auto& setting) {
        // The whole table is scanned for every step; rows of other steps are skipped, and matching
        // ones run in table order.
        if (setting.step != step) return;
        const json* v = stored_member(data, row.key);
        if (v) set_from(*setting.var, *v, row.key);
        else setting.var->set(setting.fallback);
    });
    for_each_shaped_setting([&](const SettingRow& row, const auto& setting) {
        if (setting.step == step) set_stored(setting, stored_member(data, row.key), row.key);
    });
    for_each_setting<OwnSetting>([&](const SettingRow& row, const OwnSetting& setting) {
        // The codec is called even when the key is missing and gets a null pointer then, so
        // choosing the default is its own job.
        if (setting.step == step) own_codec(setting).apply(stored_member(data, row.key));
    });
}

void apply_steps(const SettingsData& data) {
    // Checked ahead of the first step, so data that is not an object changes nothing.
    if (!data.is_object()) refuse("設定データがマップではありません。");

    using enum ApplyStep;
    apply_step(data, first);
    apply_step(data, mouth_rows);
    apply_step(data, after_mouth_rows);

    apply_step(data, vowel_targets);
    refresh_vowel_calibration_labels();

    for (ApplyStep step : {mouth_part_paths, mouth_part_placements, whole_picture_paths, whole_picture_placements,
                           blinking_whole_picture_paths, blinking_whole_picture_placements, after_vowel_maps})
        apply_step(data, step);

    // These modes are not taken from the data: every apply that gets this far switches them off,
    // the variable and the shared flag together.
    adjust_mode_var.set(false);
    adjust_mode = false;
    manual_test_mode_var.set("off");

    apply_step(data, background_colour);
    apply_step(data, after_background_colour);
    update_background_preview();

    apply_step(data, microphone);

    // The editors and shared state are refreshed after the last step, so they see the newly
    // applied values. A throw in any step skips all of this, the reload event included.
    load_vowel_transform_to_ui();
    load_full_vowel_transform_to_ui();
    load_full_blink_vowel_transform_to_ui();
    update_vowel_render_mode_ui();
    update_adjust_status();
    sync_shared_settings();
    reload_event.set();
}

}  // namespace

// show_message silences the success box alone; the error box appears either way, so a caller
// passing false need not report the failure again.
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
