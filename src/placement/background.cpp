/*
 * The background list and the colour chooser both end in set_background_color, which stores colour
 * and name, repaints the swatch and syncs the snapshot; they differ only in how they come by the
 * colour. Colours pass to and from Tk as "#rrggbb" text. The swatch label has to exist by then,
 * since the repaint is a Tk call on its path.
 */
#include "placement/background.h"

#include <algorithm>
#include <cstdio>

#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string background_preview;

std::optional<RgbColor> background_preset(std::string_view name) {
    for (const auto& [preset, rgb] : BACKGROUND_PRESETS)
        if (preset == name) return rgb;
    return std::nullopt;
}

std::string rgb_to_hex(const RgbColor& rgb) {
    // Seven characters and the closing null: the clamps hold each component to two digits, so
    // {300, -5, 16} gives "#ff0010".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", std::clamp(rgb.r, 0, 255), std::clamp(rgb.g, 0, 255),
                  std::clamp(rgb.b, 0, 255));
    return text;
}

std::optional<RgbColor> rgb_from_hex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        // The pairs start at 1, 3 and 5, in range because the length is already checked; "#1E90ff"
        // gives 1 * 16 + 14 = 30, then 144 and 255.
        for (char c : text.substr(1 + 2 * i, 2)) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        channels[i] = value;
    }
    return RgbColor{channels[0], channels[1], channels[2]};
}

void update_background_preview() {
    tk::call({background_preview, "configure", "-background", rgb_to_hex(current_background_color)});
}

void set_background_color(const RgbColor& rgb, std::string_view name) {
    // Stored before the repaint, which reads this variable and not `rgb`.
    current_background_color = rgb;
    background_name_var.set(name);
    update_background_preview();
    sync_shared_settings();
}

void background_changed() {
    const std::string name = background_name_var.get();
    if (auto rgb = background_preset(name)) set_background_color(*rgb, name);
}

void choose_custom_background() {
    const std::string answer = tk::ask_color("背景色を選択", rgb_to_hex(current_background_color));
    if (answer.empty()) return;
    auto rgb = rgb_from_hex(answer);
    if (!rgb) throw tk::Error("unexpected colour from the colour chooser: " + answer);
    set_background_color(*rgb, "カスタム");
}
