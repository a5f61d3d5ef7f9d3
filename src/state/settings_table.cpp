/*
 * Lists the settings keys with their defaults and the variables that hold them, and supplies the
 * defaults and two decoders for stored values. The rows hold addresses, not current values, and
 * their order becomes the key order of the default object that settings.cpp builds through
 * setting_default. That call dispatches on the row's kind to a kind_default overload. The decoders
 * treat bad input differently: calibration_targets_from drops the vowel concerned, while
 * background_color_from throws.
 */
#include "state/settings_table.h"

#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"

using json = nlohmann::ordered_json;

namespace {

using S = SharedSettings;
using enum ApplyStep;

// Constant, so that it is complete before any other global is built.
constexpr SettingRow ROWS[] = {
    {"first_run_completed", KeptSetting{false}},
    {"character_path", TextSetting{&character_path_var, "", first, &S::character_path}},
    {"mic_device", OwnSetting{[] { return json(nullptr); }, OwnShape::microphone, microphone}, false},
    {"mouth_x", IntSetting{&mouth_x_var, MOUTH_PART_PLACEMENT.x, first}},
    {"mouth_y", IntSetting{&mouth_y_var, MOUTH_PART_PLACEMENT.y, first}},
    {"mouth_width", IntSetting{&mouth_width_var, MOUTH_PART_PLACEMENT.width, first}},
    {"mouth_images", OwnSetting{[] { return json::array(); }, OwnShape::mouth_rows, mouth_rows,
                                [](S& s) { s.mouth_images = build_mouth_data(); }}},
    {"mouth_render_mode", TextSetting{&mouth_render_mode_var, "parts", first}},
    {"blink_path", TextSetting{&blink_path_var, "", after_mouth_rows, &S::blink_path}},
    {"blink_x", IntSetting{&blink_x_var, 0, after_mouth_rows}},
    {"blink_y", IntSetting{&blink_y_var, -145, after_mouth_rows}},
    {"blink_width", IntSetting{&blink_width_var, 120, after_mouth_rows}},
    {"blink_min_interval", RealSetting{&blink_min_interval_var, 3.0, after_mouth_rows, &S::blink_min_interval}},
    {"blink_max_interval", RealSetting{&blink_max_interval_var, 7.0, after_mouth_rows, &S::blink_max_interval}},
    {"blink_test_display", TruthSetting{&blink_test_display_var, false, after_mouth_rows, &S::blink_test_display}},
    {"blink_render_mode", TextSetting{&blink_render_mode_var, "parts", after_mouth_rows, &S::blink_render_mode}},
    {"vowel_mode_enabled", TruthSetting{&vowel_mode_enabled_var, false, after_mouth_rows, &S::vowel_mode_enabled}},
    {"vowel_render_mode", TextSetting{&vowel_render_mode_var, "parts", after_mouth_rows, &S::vowel_render_mode}},
    {"full_vowel_paths", PathMapSetting{&full_vowel_path_vars, whole_picture_paths, &S::full_vowel_paths}},
    {"full_vowel_transforms", TransformMapSetting{&full_vowel_transform_vars, WHOLE_PICTURE_PLACEMENT,
                                                  whole_picture_placements, &S::full_vowel_transforms}},
    {"full_vowel_adjust_mode",
     TruthSetting{&full_vowel_adjust_mode_var, false, after_vowel_maps, &S::full_vowel_adjust_mode}},
    {"full_vowel_adjust_key",
     TextSetting{&full_vowel_adjust_key_var, "closed", after_vowel_maps, &S::full_vowel_adjust_key}},
    {"full_blink_vowel_paths",
     PathMapSetting{&full_blink_vowel_path_vars, blinking_whole_picture_paths, &S::full_blink_vowel_paths}},
    {"full_blink_vowel_transforms", TransformMapSetting{&full_blink_vowel_transform_vars, WHOLE_PICTURE_PLACEMENT,
                                                        blinking_whole_picture_placements,
                                                        &S::full_blink_vowel_transforms}},
    {"full_blink_vowel_adjust_mode",
     TruthSetting{&full_blink_vowel_adjust_mode_var, false, after_vowel_maps, &S::full_blink_vowel_adjust_mode}},
    {"full_blink_vowel_adjust_key",
     TextSetting{&full_blink_vowel_adjust_key_var, "closed", after_vowel_maps, &S::full_blink_vowel_adjust_key}},
    {"vowel_silence_threshold",
     RealSetting{&vowel_silence_threshold_var, 0.008, after_mouth_rows, &S::vowel_silence_threshold}},
    {"vowel_sensitivity", RealSetting{&vowel_sensitivity_var, 1.0, after_mouth_rows, &S::vowel_sensitivity}},
    {"vowel_calibration_targets", TargetsSetting{&vowel_calibration_targets, vowel_targets}},
    {"vowel_transforms", TransformMapSetting{&vowel_transform_vars, MOUTH_PART_PLACEMENT, mouth_part_placements,
                                             &S::vowel_transforms, "vowel_"}},
    {"vowel_paths", PathMapSetting{&vowel_path_vars, mouth_part_paths, &S::vowel_paths}},
    {"vowel_adjust_mode", TruthSetting{&vowel_adjust_mode_var, false, after_vowel_maps, &S::vowel_adjust_mode}},
    {"vowel_adjust_key", TextSetting{&vowel_adjust_key_var, "closed", after_vowel_maps, &S::vowel_adjust_key}},
    {"background_name", TextSetting{&background_name_var, "グリーン", after_background_colour}},
    {"background_color",
     ColourSetting{&current_background_color, DEFAULT_BACKGROUND_COLOR, background_colour, &S::background_color}},
    {"obs_mode", TruthSetting{&obs_mode_var, false, after_background_colour}},
};

}  // namespace

// The constructor of the global `shared` in snapshot.cpp loops over this table, so it must not
// depend on the order in which globals of different source files are built. The extern declaration
// in the header makes the name visible to other source files although it is constexpr.
constexpr std::span<const SettingRow> SETTINGS_TABLE{ROWS};

// Walks VOWEL_KEYS rather than the stored map, so the result follows that order and unknown stored
// names are ignored. For example, {"a": [700, "1200"], "i": [300]} yields one target, (700, 1200)
// for "a".
CalibrationTargets calibration_targets_from(const json& stored) {
    CalibrationTargets targets;
    if (!stored.is_object()) return targets;
    for (VowelKey vowel : VOWEL_KEYS) {
        // closed gets no target, even when the stored map has an entry for it.
        if (vowel == VowelKey::closed) continue;
        const auto pair = stored.find(name_of(vowel));
        // The size must be known before indexing, since operator[] on a const array does no bounds
        // check. Elements after the second are ignored.
        if (pair == stored.end() || !pair->is_array() || pair->size() < 2) continue;
        const std::optional<double> f1 = stored_double((*pair)[0]);
        const std::optional<double> f2 = stored_double((*pair)[1]);
        // One unreadable number drops the whole pair, so no target is half filled.
        if (f1 && f2) targets.emplace_back(vowel, FormantTarget{*f1, *f2});
    }
    return targets;
}

// Elements convert by the rules of stored_int: [12.9, "34", true, 9] gives 12, 34 and 1, and the
// fourth element is ignored. The colour is built only after all three have passed, so a throw
// leaves no partial result.
RgbColor background_color_from(const json& stored) {
    if (!stored.is_array() || stored.size() < 3) throw TracedError("background_color には3つの値が必要です: " + shown_json(stored));
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<long long> c = stored_int(stored[i]);
        if (!c) throw TracedError("background_color を整数にできません: " + shown_json(stored[i]));
        // Compared as long long before the cast; 4294967296 narrowed to a 32-bit int first would
        // become 0 and pass.
        if (*c < 0 || *c > 255) throw TracedError("background_color の値は0～255にしてください: " + shown_json(stored));
        rgb[i] = static_cast<int>(*c);
    }
    return RgbColor{rgb[0], rgb[1], rgb[2]};
}

namespace {

// The row stores a function because a JSON value that may allocate cannot sit in a constexpr
// table.
json kind_default(const OwnSetting& setting) { return setting.fallback(); }

// Every vowel name gets an entry, so the default map has no gaps.
json kind_default(const PathMapSetting&) {
    json paths = json::object();
    for (std::string_view key : VOWEL_KEY_NAMES) paths[std::string(key)] = "";
    return paths;
}

json kind_default(const TransformMapSetting& setting) {
    const ImageTransform& t = setting.fallback;
    json transforms = json::object();
    // Each inner pair starts with a string, which makes the JSON library build an object here and
    // not an array of arrays.
    for (std::string_view key : VOWEL_KEY_NAMES)
        transforms[std::string(key)] = json{{"x", t.x}, {"y", t.y}, {"width", t.width}};
    return transforms;
}

// calibration_targets_from reads this empty object as no targets.
json kind_default(const TargetsSetting&) { return json::object(); }

json kind_default(const KeptSetting& setting) { return setting.fallback; }

json kind_default(const ColourSetting& setting) {
    return json::array({setting.fallback.r, setting.fallback.g, setting.fallback.b});
}

// Serves the text, integer, real and truth rows. The type of `fallback` decides the JSON type: a
// const char* becomes a string, 120 stays an integer and 3.0 stays a float.
template <class Var, class Field, class Default>
json kind_default(const PlainSetting<Var, Field, Default>& setting) {
    return setting.fallback;
}

}  // namespace

// A kind added to the variant without a matching kind_default overload fails to compile here.
json setting_default(const SettingRow& row) {
    return std::visit([](const auto& setting) { return kind_default(setting); }, row.kind);
}

// Cuts the last character whatever it is, so the key must not be empty and should end in a plural
// "s": "full_vowel_transforms" gives "full_vowel_transform_vars".
std::string vowel_map_var_prefix(const SettingRow& row) {
    std::string key = row.key;
    key.pop_back();
    return key + "_vars";
}
