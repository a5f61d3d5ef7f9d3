/*
 * Computes where rectangles lie on the drawing surface, how large pictures are kept and drawn, and
 * the window's position and outer size. Nothing is stored between calls: results depend on the
 * arguments and constants alone. Sides scaled by a ratio go through one clamped conversion, and
 * the drawn-size functions differ only in the width they hand to the shared scaling.
 */
#include "preview/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Truncation toward zero of a product that may exceed an int: a huge stored
// width must give a huge size (which the picture limit refuses), never
// undefined behaviour.
int truncated(double value) {
    // Negated so that NaN, which fails every comparison, also ends here instead of reaching the
    // cast.
    if (!(value < static_cast<double>(INT_MAX))) return INT_MAX;
    if (!(value > static_cast<double>(INT_MIN))) return INT_MIN;
    return static_cast<int>(std::trunc(value));
}

}  // namespace

std::pair<int, int> centre_of(const PreviewRect& rect) {
    return {rect.left + rect.width / 2, rect.top + rect.height / 2};
}

PreviewRect centred_rect(Size size, int cx, int cy) {
    // Halves the same way as centre_of, so odd sizes round-trip: width 5 at cx 10 gives left 8,
    // and 8 + 2 is 10.
    return {cx - size.width / 2, cy - size.height / 2, size.width, size.height};
}

PreviewRect character_rect_for(std::optional<Size> character) {
    return centred_rect(character.value_or(Size{1, 1}), PREVIEW_WIDTH / 2, PREVIEW_HEIGHT / 2);
}

Size capped_size_rule_a(Size picture) {
    if (picture.height <= CHARACTER_MAX_HEIGHT) return picture;
    double ratio = static_cast<double>(CHARACTER_MAX_HEIGHT) / picture.height;
    // A 2x1500 picture would get width 0 (0.67 truncated), hence the minimum of 1.
    return {std::max(1, truncated(picture.width * ratio)), truncated(picture.height * ratio)};
}

Size capped_size_rule_b(Size picture) {
    if (picture.height <= CHARACTER_MAX_HEIGHT) return picture;
    double ratio = static_cast<double>(CHARACTER_MAX_HEIGHT) / picture.height;
    return {std::max(1, truncated(picture.width * ratio)), CHARACTER_MAX_HEIGHT};
}

Size scaled_to_width(Size picture, int width) {
    int desired = std::max(1, width);
    double ratio = static_cast<double>(desired) / std::max(1, picture.width);
    return {desired, std::max(1, truncated(picture.height * ratio))};
}

Size row_mouth_size(Size picture, int width) { return scaled_to_width(picture, width); }

Size vowel_part_size(Size picture, int width) { return scaled_to_width(picture, std::max(10, width)); }

Size whole_picture_size(Size picture, std::optional<int> width) {
    return scaled_to_width(picture, std::max(10, width.value_or(picture.width)));
}

std::pair<int, int> preview_window_position(const ControlWindowGeometry& g, Size preview) {
    int preferred_x = g.root_x + g.root_w + 20;
    int preferred_y = g.root_y + 48;
    if (preferred_x + preview.width <= g.screen_w - 20) {
        // The maximum is applied last: a preview too tall for the screen keeps its top at 20 and
        // overflows downwards.
        return {preferred_x, std::max(20, std::min(preferred_y, g.screen_h - preview.height - 60))};
    }
    int x = std::max(20, std::min(g.root_x, g.screen_w - preview.width - 20));
    int y = std::max(20, std::min(g.root_y + g.root_h + 20, g.screen_h - preview.height - 60));
    return {x, y};
}

Size outer_size_for_client(Size client, Size current_client, Size current_window) {
    // The frame is outer minus client: 656 around 640 gives 16, so a client width of 800 needs
    // 816.
    int border_w = std::max(0, std::max(1, current_window.width) - std::max(1, current_client.width));
    int border_h = std::max(0, std::max(1, current_window.height) - std::max(1, current_client.height));
    return {client.width + border_w, client.height + border_h};
}
