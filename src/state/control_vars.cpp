/*
 * Holds the control window's Tcl variables and fills them from the loaded settings.
 * create_control_variables walks the settings table: plain rows go through seeded_key, shaped rows
 * through the seed_shaped overload for their type, with defaults or empty values standing in for
 * what is missing or does not read. Scalars headed for a Tcl variable stay unconverted on the way,
 * so the variable's own kind decides whether they read. `settings` has to be loaded before that
 * call. A few atomics beside the variables carry values to code that stays off Tcl.
 */
#include "state/control_vars.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <type_traits>

#include "logging/log.h"
#include "state/settings.h"
#include "state/settings_table.h"

tk::StringVar character_path_var;
tk::IntVar mouth_x_var;
tk::IntVar mouth_y_var;
tk::IntVar mouth_width_var;
tk::StringVar mouth_render_mode_var;
tk::StringVar blink_path_var;
tk::IntVar blink_x_var;
tk::IntVar blink_y_var;
tk::IntVar blink_width_var;
tk::DoubleVar blink_min_interval_var;
tk::DoubleVar blink_max_interval_var;
tk::BoolVar blink_test_display_var;
tk::StringVar blink_render_mode_var;
tk::BoolVar vowel_mode_enabled_var;
tk::StringVar vowel_render_mode_var;
VowelMap<tk::StringVar> full_vowel_path_vars;
VowelMap<TransformVars> full_vowel_transform_vars;
tk::BoolVar full_vowel_adjust_mode_var;
tk::StringVar full_vowel_adjust_key_var;
VowelMap<tk::StringVar> full_blink_vowel_path_vars;
VowelMap<TransformVars> full_blink_vowel_transform_vars;
tk::BoolVar full_blink_vowel_adjust_mode_var;
tk::StringVar full_blink_vowel_adjust_key_var;
tk::DoubleVar vowel_silence_threshold_var;
tk::DoubleVar vowel_sensitivity_var;
CalibrationTargets vowel_calibration_targets;
tk::StringVar vowel_calibration_status_var;
std::array<tk::StringVar, 5> vowel_calibration_label_vars;
tk::StringVar manual_test_mode_var;
VowelMap<TransformVars> vowel_transform_vars;
VowelMap<tk::StringVar> vowel_path_vars;
tk::BoolVar vowel_adjust_mode_var;
tk::StringVar vowel_adjust_key_var;
tk::StringVar mic_var;
tk::BoolVar adjust_mode_var;
tk::StringVar adjust_mouth_var;
tk::StringVar adjust_status_var;
bool adjust_loading_values = false;
tk::StringVar calibration_target_var;
tk::StringVar background_name_var;
tk::BoolVar obs_mode_var;
std::vector<std::unique_ptr<MouthRow>> mouth_rows;
tk::StringVar status_var;
tk::StringVar vowel_live_var;

// The preview thread loads this and the index below in prepare_frame on every frame, so they are
// atomics and not Tcl variables.
std::atomic<bool> adjust_mode{false};
std::atomic<int> adjust_mouth_index{0};
// Holds the built-in width until create_control_variables copies the seeded one; after that it
// follows each write to mouth_width_var.
std::atomic<int> mouth_width_mirror{MOUTH_PART_PLACEMENT.width};

RgbColor current_background_color = DEFAULT_BACKGROUND_COLOR;

namespace {

using Json = nlohmann::ordered_json;

// The result points into `map`, so it must not be kept across a change to it: ordered_json stores
// its entries in a vector, and an insertion can move them.
const Json* find(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

void warn_shape(std::string_view where) {
    log_warning(std::string("設定値の形式が正しくないため既定値を使います: ") + std::string(where));
}

// The stored scalar as a Tcl object of its own kind, so that a value of the
// wrong kind is kept and fails only where it is read.
Tcl_Obj* scalar_obj(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean:
        return Tcl_NewBooleanObj(value.get<bool>());
    case Json::value_t::number_integer:
        return Tcl_NewWideIntObj(value.get<Tcl_WideInt>());
    // The JSON parser stores whole numbers without a minus sign as unsigned, so an ordinary 80
    // comes through here. 9223372036854775807 still fits a wide integer; one more goes on to the
    // text form below.
    case Json::value_t::number_unsigned:
        if (value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<Tcl_WideInt>::max()))
            return Tcl_NewWideIntObj(Tcl_WideInt(value.get<std::uint64_t>()));
        break;  // beyond a wide integer: keep its digits as text
    case Json::value_t::number_float:
        return Tcl_NewDoubleObj(value.get<double>());
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        return Tcl_NewStringObj(text.data(), int(text.size()));
    }
    default:
        break;
    }
    const std::string text = value.dump();
    return Tcl_NewStringObj(text.data(), int(text.size()));
}

template <class V>
bool readable(const V& var) {
    // Every Tcl object has a string form, so text needs no trial read.
    if constexpr (std::is_same_v<V, tk::StringVar>) return true;
    else return var.try_get().has_value();
}

// A variable holding the first present candidate unconverted: the stored
// value, then the fall-backs, the last of which always reads. A candidate of
// a shape the program never writes, or one its kind cannot read, is logged
// and passed over; null gives the kind's empty value.
template <class V>
V seeded(const std::string& name, std::initializer_list<const Json*> candidates, std::string_view where) {
    V var = V::create(name);
    for (const Json* value : candidates) {
        // A missing key is passed over without a warning, unlike a value that is present but
        // unusable.
        if (!value) continue;
        if (value->is_null()) return var;
        if (!value->is_structured()) {
            // The value is set before it is tested, because the variable itself tells whether its
            // kind can read it; a refused value is overwritten by the next usable candidate.
            var.set_obj(scalar_obj(*value));
            if (readable(var)) return var;
        }
        warn_shape(where);
    }
    return var;
}

// The address of `fallback` is used only during the call, so a temporary may be passed.
template <class V>
V seeded_key(const std::string& name, const char* key, const Json& fallback) {
    return seeded<V>(name, {find(settings, key), &fallback}, key);
}

// The stored map under `key`: empty when missing or null, the key's default
// when it holds anything else that is not a map.
const Json& stored_map(const char* key) {
    // Static, because the function returns a reference that callers use after it has returned.
    static const Json empty = Json::object();
    const Json* value = find(settings, key);
    if (!value || value->is_null()) return empty;
    if (value->is_object()) return *value;
    warn_shape(key);
    const Json* fallback = find(default_settings(), key);
    return fallback ? *fallback : empty;
}

// Gives each entry of a map its own Tcl name; two variables under one name would share a single
// value.
std::string entry_name(const char* prefix, VowelKey key) {
    return std::string(prefix) + "_" + std::string(name_of(key));
}

VowelMap<tk::StringVar> path_vars(const char* prefix, const char* key) {
    const Json& stored = stored_map(key);
    VowelMap<tk::StringVar> vars;
    for (VowelKey vowel : VOWEL_KEYS) {
        // The dotted path of key and vowel goes into the warning, so the log names the exact entry
        // that was refused.
        const std::string where = std::string(key) + "." + std::string(name_of(vowel));
        const Json empty("");
        vars[index_of(vowel)] =
            seeded<tk::StringVar>(entry_name(prefix, vowel), {find(stored, name_of(vowel)), &empty}, where);
    }
    return vars;
}

// `fallback` holds the value of a missing or unreadable x, y and width field,
// `constants` what stands in when a fall-back cannot be read either.
VowelMap<TransformVars> transform_vars(const char* prefix, const char* key, const Json& fallback,
                                       const Json& constants) {
    const Json& stored = stored_map(key);
    VowelMap<TransformVars> vars;
    for (VowelKey vowel : VOWEL_KEYS) {
        const std::string where = std::string(key) + "." + std::string(name_of(vowel));
        // A missing or null entry ends up with no fields, so x, y and width all come from
        // `fallback`. An entry of another wrong kind, such as a number, is replaced by the vowel's
        // entry in the default settings instead.
        const Json* entry = find(stored, name_of(vowel));
        if (entry && !entry->is_null() && !entry->is_object()) {
            warn_shape(where);
            // The lookup of `key` is dereferenced unchecked, so every key passed here must exist
            // in default_settings.
            entry = find(*find(default_settings(), key), name_of(vowel));
        }
        const Json empty = Json::object();
        const Json& fields = entry && entry->is_object() ? *entry : empty;
        const std::string name = entry_name(prefix, vowel);
        TransformVars& t = vars[index_of(vowel)];
        auto field = [&](const char* f) {
            // Each field is settled by itself. With a stored entry of x 10 and y "abc" and a
            // fall-back y of 40, x becomes 10, y is logged and becomes 40, and the missing width
            // takes its fall-back silently.
            return seeded<tk::IntVar>(name + "_" + f, {find(fields, f), &fallback[f], &constants[f]}, where + "." + f);
        };
        t.x = field("x");
        t.y = field("y");
        t.width = field("width");
    }
    return vars;
}

// transform_vars indexes the result as a const object, where an absent key is undefined behaviour,
// so all three fields have to be here under these names.
Json placement_json(const ImageTransform& t) { return {{"x", t.x}, {"y", t.y}, {"width", t.width}}; }

// A legacy key's stored scalar, `constant` when missing or mis-shaped.
Json legacy_value(const std::string& key, int constant) {
    const Json* value = find(settings, key);
    if (!value) return Json(constant);
    if (value->is_structured()) {
        warn_shape(key);
        return Json(constant);
    }
    // Null and unreadable text are passed on as they are. In seeded, null then gives the empty
    // value, while unreadable text is logged and gives way to the constant.
    return *value;
}

void seed_shaped(const SettingRow& row, const ColourSetting& setting) {
    *setting.value = setting.fallback;
    // The fall-back is already in place here, so a missing key or a TracedError from the
    // conversion leaves it standing; other exceptions go on to the caller.
    const Json* stored = find(settings, row.key);
    if (!stored) return;
    try {
        *setting.value = background_color_from(*stored);
    } catch (const TracedError&) {
        // Start-up goes on with the default.
    }
}

void seed_shaped(const SettingRow& row, const PathMapSetting& setting) {
    *setting.vars = path_vars(vowel_map_var_prefix(row).c_str(), row.key);
}

void seed_shaped(const SettingRow& row, const TransformMapSetting& setting) {
    // Kept apart from `fallback`, which may take on legacy values that cannot be read; these
    // constants are then the last resort.
    const Json constants = placement_json(setting.fallback);
    Json fallback = constants;
    // Old files kept one placement for every mouth part; it fills only what
    // a stored map lacks.
    if (setting.legacy) {
        // The field names are appended directly, so the legacy prefix has to bring any separator
        // itself.
        const std::string legacy = setting.legacy;
        fallback = {{"x", legacy_value(legacy + "x", setting.fallback.x)},
                    {"y", legacy_value(legacy + "y", setting.fallback.y)},
                    {"width", legacy_value(legacy + "width", setting.fallback.width)}};
    }
    *setting.vars = transform_vars(vowel_map_var_prefix(row).c_str(), row.key, fallback, constants);
}

// A vowel whose value does not read is dropped silently.
void seed_shaped(const SettingRow& row, const TargetsSetting& setting) {
    // A wrong shape is only logged here; the value still goes to calibration_targets_from, and a
    // missing key gives empty targets.
    const Json* stored = find(settings, row.key);
    if (stored && !stored->is_null() && !stored->is_object()) warn_shape(row.key);
    *setting.value = stored ? calibration_targets_from(*stored) : CalibrationTargets{};
}

}  // namespace

void create_control_variables() {
    using tk::BoolVar;
    using tk::StringVar;

    // The variable's type is taken from the row's pointer, so one lambda serves text,
    // whole-number, decimal and boolean settings. The Tcl name is the settings key followed by
    // "_var".
    for_each_plain_setting([](const SettingRow& row, const auto& setting) {
        using Var = std::remove_pointer_t<decltype(setting.var)>;
        *setting.var = seeded_key<Var>(std::string(row.key) + "_var", row.key, Json(setting.fallback));
    });
    // The preview's wheel edit reads the width without touching Tcl.
    auto mirror_width = [] {
        // An unreadable width, or one outside int such as 3000000000, leaves the mirror at its
        // last good value.
        const auto width = mouth_width_var.try_get();
        if (width && *width >= std::numeric_limits<int>::min() && *width <= std::numeric_limits<int>::max())
            mouth_width_mirror = int(*width);
    };
    // Called once by hand after the loop above, because the trace reports later writes and not the
    // value already seeded.
    mirror_width();
    mouth_width_var.trace_write(mirror_width);

    // Overload resolution picks the seeder from the setting's type, so a new shaped type needs its
    // own seed_shaped.
    for_each_shaped_setting([](const SettingRow& row, const auto& setting) { seed_shaped(row, setting); });
    vowel_calibration_status_var = StringVar::create("vowel_calibration_status_var", "待機中");
    // The labels skip the first vowel key: label 0 belongs to VOWEL_KEYS[1] and label 4 to
    // VOWEL_KEYS[5], so the key list must keep at least six entries.
    for (std::size_t i = 0; i < vowel_calibration_label_vars.size(); ++i)
        vowel_calibration_label_vars[i] =
            StringVar::create(entry_name("vowel_calibration_label_vars", VOWEL_KEYS[i + 1]), "未登録");
    manual_test_mode_var = StringVar::create("manual_test_mode_var", "off");

    mic_var = StringVar::create("mic_var");
    adjust_mode_var = BoolVar::create("adjust_mode_var", false);
    adjust_mouth_var = StringVar::create("adjust_mouth_var");
    adjust_status_var = StringVar::create("adjust_status_var", "固定表示OFF：通常の口パク表示です");
    adjust_loading_values = false;
    calibration_target_var = StringVar::create("calibration_target_var");
    // The vector owns its rows, so clearing it destroys any that exist, and pointers to them end
    // here.
    mouth_rows.clear();
    status_var = StringVar::create("status_var", "準備完了");
    vowel_live_var = StringVar::create("vowel_live_var", "判定: -");
}
