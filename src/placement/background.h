// The preview's background colour: four named presets, the colour in force
// (current_background_color, control_vars.h) with the name shown for it in
// background_name_var, and the swatch on the OBS tab. The colour reaches the
// preview only through the snapshot. Main thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "state/records.h"

inline constexpr std::array<std::pair<std::string_view, RgbColor>, 4> BACKGROUND_PRESETS = {{
    {"グリーン", DEFAULT_BACKGROUND_COLOR},
    {"ブルー", {0, 0, 255}},
    {"黒", {0, 0, 0}},
    {"白", {255, 255, 255}},
}};

// The colour of a preset name; none for any other text ("カスタム" included).
std::optional<RgbColor> background_preset(std::string_view name);

// "#rrggbb" in lower case. A component outside 0..255 (only a hand-edited
// file can bring one) is shown at the nearest end of the range, so that the
// text is always a colour the toolkit accepts.
std::string rgb_to_hex(const RgbColor& rgb);
// The colour of a "#rrggbb" text (either case), as the colour chooser answers.
std::optional<RgbColor> rgb_from_hex(std::string_view text);

// The swatch label that update_background_preview paints; set by the OBS tab.
extern std::string background_preview;

// Paints the swatch with current_background_color; nothing else.
void update_background_preview();
// Makes `rgb` the colour in force shown under `name`, repaints the swatch and
// syncs the snapshot (no reload: no picture changes).
void set_background_color(const RgbColor& rgb, std::string_view name);
// <<ComboboxSelected>> of the background list: a preset name applies its
// colour; any other name changes nothing.
void background_changed();
// Command of "好きな色": the colour chooser, opened on the colour in force.
void choose_custom_background();
