// Pure placement and size arithmetic of the preview: rectangles on the
// 800x600 drawing surface, the height caps of loaded pictures, the drawn
// sizes of mouths and whole pictures, where the preview window opens and the
// outer window size that gives its drawing area an exact size.
#pragma once

#include <optional>
#include <utility>

inline constexpr int PREVIEW_WIDTH = 800;
inline constexpr int PREVIEW_HEIGHT = 600;
inline constexpr int CHARACTER_MAX_HEIGHT = 500;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// Integer rectangle on the drawing surface; its centre is
// (left + width / 2, top + height / 2) with floor division.
struct PreviewRect {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool operator==(const PreviewRect&) const = default;
};

std::pair<int, int> centre_of(const PreviewRect& rect);
PreviewRect centred_rect(Size size, int cx, int cy);

// The character's rectangle, centred on the surface; 1x1 without a picture.
PreviewRect character_rect_for(std::optional<Size> character);

// Height caps at load time. Rule A (character, eyes-closed picture) truncates
// both sides; rule B (whole pictures per vowel) keeps the height at exactly
// 500. Neither ever gives a side of 0. Pictures up to 500 high keep their size.
Size capped_size_rule_a(Size picture);
Size capped_size_rule_b(Size picture);

// The size of `picture` scaled to `width` (at least 1) keeping its aspect:
// the height is truncated and at least 1. A zero-width source counts as 1.
Size scaled_to_width(Size picture, int width);
// Drawn sizes: a row mouth is at least 1 wide, a vowel part and a whole
// picture at least 10; a whole picture without a stored width keeps its own.
Size row_mouth_size(Size picture, int width);
Size vowel_part_size(Size picture, int width);
Size whole_picture_size(Size picture, std::optional<int> width);

// Where a preview window of outer size `preview` opens: to the right of the
// control window when it fits with a 20-pixel margin, otherwise below it,
// kept on the screen.
struct ControlWindowGeometry {
    int screen_w = 0, screen_h = 0;
    int root_x = 0, root_y = 0, root_w = 0, root_h = 0;
};
std::pair<int, int> preview_window_position(const ControlWindowGeometry& g, Size preview);

// The outer size that gives the drawing area `client`, from the current
// client and outer sizes (the frame measured now).
Size outer_size_for_client(Size client, Size current_client, Size current_window);
