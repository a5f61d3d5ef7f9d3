// The settings keys, one row each in the order settings.json keeps them:
// the default, the control-window variable that holds it, whether a reset
// writes the default back, where the preview's snapshot keeps it and when
// applying a stored object writes it. The defaults, the seeding of the
// variables, apply, reset, saving and the snapshot all loop over it; a key
// with a shape of its own gives only its default here and keeps its own code
// in each of them.
#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "state/snapshot.h"
#include "tk/tk.h"

// Applying a stored object goes in steps, and a refused value ends it with
// the steps before it applied; a plain key is written in one of these.
enum class ApplyStep {
    first,                    // before the mouth rows
    after_mouth_rows,         // before the calibrated vowel targets
    after_vowel_maps,         // before the background colour
    after_background_colour,  // before the microphone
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

// A key with code of its own wherever it is used.
struct OwnSetting {
    nlohmann::ordered_json (*fallback)();
};

struct SettingRow {
    const char* key;
    std::variant<OwnSetting, TextSetting, IntSetting, RealSetting, TruthSetting> kind;
    bool reset = true;  // a reset gives it its default again
};

extern const std::span<const SettingRow> SETTINGS_TABLE;

nlohmann::ordered_json setting_default(const SettingRow& row);

// A stored background_color: its first three elements as integers, each
// 0..255. Any other value throws a TracedError that says what is wrong, so
// that no reader lets a colour the snapshot must not carry through.
RgbColor background_color_from(const nlohmann::ordered_json& stored);

// Calls fn(row, setting) for each plain row, in the table's order.
template <class Fn>
void for_each_plain_setting(Fn&& fn) {
    for (const SettingRow& row : SETTINGS_TABLE)
        std::visit(
            [&](const auto& setting) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(setting)>, OwnSetting>) fn(row, setting);
            },
            row.kind);
}
