// The settings keys, one row each in the order settings.json keeps them:
// the default, what holds it in the control window, whether a reset writes
// the default back, where the preview's snapshot keeps it and when applying
// a stored object writes it. The defaults, the seeding of the variables,
// apply, reset, saving and the snapshot all loop over it. Each kind of row
// is handled once in each of those places; the two keys whose values are
// records of the control window's own (the mouth rows, the microphone list)
// are read and written by their codecs, app/own_settings.h.
#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

// Applying a stored object goes in steps, and a refused value ends it with
// the steps before it applied; a plain key or a vowel map is written in one
// of these. The vowel maps keep the order they have always been applied in.
enum class ApplyStep {
    first,  // before the mouth rows
    mouth_rows,
    after_mouth_rows,  // before the calibrated vowel targets
    vowel_targets,
    mouth_part_paths,
    mouth_part_placements,
    whole_picture_paths,
    whole_picture_placements,
    blinking_whole_picture_paths,
    blinking_whole_picture_placements,
    after_vowel_maps,  // before the background colour
    background_colour,
    after_background_colour,  // before the microphone
    microphone,
};

// A key held by one variable of its kind. `snapshot` is null for a key the
// preview never reads.
template <class Var, class Field, class Default>
struct PlainSetting {
    Var* var;
    Default fallback;
    ApplyStep step;
    Field SharedSettings::*snapshot = nullptr;
};
using TextSetting = PlainSetting<tk::StringVar, std::string, const char*>;
using IntSetting = PlainSetting<tk::IntVar, int, long long>;
using RealSetting = PlainSetting<tk::DoubleVar, double, double>;
using TruthSetting = PlainSetting<tk::BoolVar, bool, bool>;

// A map of one picture path per vowel name; a vowel it lacks is "".
struct PathMapSetting {
    VowelMap<tk::StringVar>* vars;
    ApplyStep step;
    VowelPathMap SharedSettings::*snapshot;
};

// A map of one placement per vowel name: {"x", "y", "width"}. A field it
// lacks is `fallback`'s; at start-up, with `legacy` set, first the stored
// scalar keys <legacy>x, <legacy>y and <legacy>width of older files.
struct TransformMapSetting {
    VowelMap<TransformVars>* vars;
    ImageTransform fallback;
    ApplyStep step;
    VowelTransformMap SharedSettings::*snapshot;
    const char* legacy = nullptr;
};

// A colour stored as [r, g, b], each 0..255 (background_color_from). At
// start-up a value it refuses gives `fallback`.
struct ColourSetting {
    RgbColor* value;
    RgbColor fallback;
    ApplyStep step;
    RgbColor SharedSettings::*snapshot;
};

// The calibrated vowel targets, stored as {"a": [F1, F2], ...}; a vowel
// whose value is not a list of two numbers first is left out.
struct TargetsSetting {
    CalibrationTargets* value;  // changes under state_lock
    ApplyStep step;
};

// A truth no control-window variable holds: apply leaves it, saving carries
// the loaded value over, a reset gives the defaults' with the whole object.
struct KeptSetting {
    bool fallback;
};

// A key whose value is records of the control window's own, above state/:
// the app reads and writes it through the codec it keeps for `shape`
// (app/own_settings.h). `snapshot`, when the preview reads it, fills its
// field from those records.
enum class OwnShape { mouth_rows, microphone };
struct OwnSetting {
    nlohmann::ordered_json (*fallback)();
    OwnShape shape;
    ApplyStep step;
    void (*snapshot)(SharedSettings&) = nullptr;
};

struct SettingRow {
    const char* key;
    std::variant<OwnSetting, TextSetting, IntSetting, RealSetting, TruthSetting, PathMapSetting, TransformMapSetting,
                 TargetsSetting, ColourSetting, KeptSetting>
        kind;
    bool reset = true;  // a reset gives it its default again
};

extern const std::span<const SettingRow> SETTINGS_TABLE;

nlohmann::ordered_json setting_default(const SettingRow& row);

// The targets of a stored vowel_calibration_targets; none for a value that
// is no map.
CalibrationTargets calibration_targets_from(const nlohmann::ordered_json& stored);

// A stored background_color: its first three elements as integers, each
// 0..255. Any other value throws a TracedError that says what is wrong, so
// that no reader lets a colour the snapshot must not carry through.
RgbColor background_color_from(const nlohmann::ordered_json& stored);

// Calls fn(row, setting) for each row of one of the kinds Kinds, in the
// table's order.
template <class... Kinds, class Fn>
void for_each_setting(Fn&& fn) {
    for (const SettingRow& row : SETTINGS_TABLE)
        std::visit(
            [&](const auto& setting) {
                if constexpr ((std::is_same_v<std::decay_t<decltype(setting)>, Kinds> || ...)) fn(row, setting);
            },
            row.kind);
}

template <class Fn>
void for_each_plain_setting(Fn&& fn) {
    for_each_setting<TextSetting, IntSetting, RealSetting, TruthSetting>(fn);
}

// The rows of a shape of their own whose code is their kind's.
template <class Fn>
void for_each_shaped_setting(Fn&& fn) {
    for_each_setting<PathMapSetting, TransformMapSetting, TargetsSetting, ColourSetting>(fn);
}

// The Tcl name prefix of a vowel map's variables: "vowel_paths" gives
// "vowel_path_vars".
std::string vowel_map_var_prefix(const SettingRow& row);
