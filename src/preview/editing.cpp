/*
 * Lets the user drag and resize pictures in the preview with the mouse. SDL events are converted
 * to surface coordinates, the settings decide which edit mode is active, and that mode selects the
 * rectangle to grab and the control variables to change. handle_edit_event only updates the drag
 * state and returns the writes; handle_preview_events posts them to the main thread. Changes
 * therefore reach the picture through the control variables, not directly.
 */
#include "preview/editing.h"

#include <algorithm>

#include "state/control_vars.h"
#include "state/edit_fields.h"

namespace {

// A smaller picture still gets a grab area of this many pixels each way.
inline constexpr int MIN_HIT_SIZE = 48;
inline constexpr int WHEEL_WIDTH_STEP = 5;
inline constexpr long long MIN_EDIT_WIDTH = 10;

// What tells the four edit modes apart.
struct ModeTargets {
    bool uses_mouth_rect;  // else the previous frame's character slot
    bool negate_y;         // the picture editors show + up
    tk::IntVar* x;
    tk::IntVar* y;
    tk::IntVar* width;
    // Upper bound for the wheel; MIN_EDIT_WIDTH is the lower one for all modes.
    long long highest_width;
};

ModeTargets targets_of(EditMode mode) {
    switch (mode) {
    case EditMode::vowel_part:
        return {true, true, &vowel_edit_x_var, &vowel_edit_y_var, &vowel_edit_width_var, 500};
    case EditMode::full_blink_vowel:
        return {false, true, &full_blink_vowel_edit_x_var, &full_blink_vowel_edit_y_var,
                &full_blink_vowel_edit_width_var, 2000};
    case EditMode::full_vowel:
        return {false, true, &full_vowel_edit_x_var, &full_vowel_edit_y_var, &full_vowel_edit_width_var, 2000};
    // Only mouth_row matters here, as handle_edit_event returns before asking for the targets of
    // none.
    case EditMode::mouth_row:
    case EditMode::none:
        break;
    }
    return {true, false, &mouth_x_var, &mouth_y_var, &mouth_width_var, 500};
}

// A name that is no vowel key yields `missing`, the default width of that kind of picture.
int transform_width(const VowelTransformMap& transforms, const std::string& key_name, int missing) {
    const std::optional<VowelKey> key = vowel_key_from_name(key_name);
    return key ? transforms[index_of(*key)].width : missing;
}

// The width a wheel step starts from: the frame's snapshot value.
long long current_width(EditMode mode, const SharedSettings& s, const EditLive& live) {
    switch (mode) {
    case EditMode::vowel_part:
        return transform_width(s.vowel_transforms, s.vowel_adjust_key, MOUTH_PART_PLACEMENT.width);
    case EditMode::full_blink_vowel:
        return transform_width(s.full_blink_vowel_transforms, s.full_blink_vowel_adjust_key, WHOLE_PICTURE_PLACEMENT.width);
    case EditMode::full_vowel:
        return transform_width(s.full_vowel_transforms, s.full_vowel_adjust_key, WHOLE_PICTURE_PLACEMENT.width);
    case EditMode::mouth_row:
    case EditMode::none:
        break;
    }
    // The index is read live while the rows come from the frame's snapshot, so it may point past
    // them; the live width then stands in.
    const int index = live.adjust_mouth_index;
    if (index >= 0 && std::size_t(index) < s.mouth_images.size()) return s.mouth_images[std::size_t(index)].width;
    return live.mouth_width;
}

// Division rounding down, where C++ rounds toward zero: -800 / 1600 gives -1 rather than 0, so a
// pointer just left of the window does not land on column 0. The divisor must not be 0.
long long floor_div(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// The order settles conflicts: with both whole-picture adjust modes on, the eyes-closed one wins,
// and row editing applies only when no picture editor does. The two vowel modes exclude each other
// by render mode.
EditMode choose_edit_mode(const SharedSettings& s, bool adjust_mode) {
    if (s.vowel_mode_enabled && s.vowel_render_mode == "parts" && s.vowel_adjust_mode) return EditMode::vowel_part;
    if (s.blink_render_mode == "full" && s.full_blink_vowel_adjust_mode) return EditMode::full_blink_vowel;
    if (s.vowel_mode_enabled && s.vowel_render_mode == "full" && s.full_vowel_adjust_mode) return EditMode::full_vowel;
    if (adjust_mode) return EditMode::mouth_row;
    return EditMode::none;
}

// Grows around the same centre: a 20x100 picture gets a 48x100 box.
PreviewRect hit_box_for(const PreviewRect& rect) {
    const auto [cx, cy] = centre_of(rect);
    return centred_rect({std::max(MIN_HIT_SIZE, rect.width), std::max(MIN_HIT_SIZE, rect.height)}, cx, cy);
}

bool rect_contains(const PreviewRect& rect, int x, int y) {
    // In 64 bits: a rectangle placed near the int range must not wrap.
    return rect.left <= x && x < static_cast<long long>(rect.left) + rect.width && rect.top <= y &&
           y < static_cast<long long>(rect.top) + rect.height;
}

std::vector<EditWrite> handle_edit_event(EditingState& state, const EditFrame& frame, const EditLive& live,
                                         const EditEvent& event) {
    const EditMode mode = choose_edit_mode(frame.settings, live.adjust_mode);
    if (mode == EditMode::none) {
        // Ends both drags, so that one cut short by leaving the mode does not resume when editing
        // is switched on again.
        state.dragging_mouth = false;
        state.dragging_vowel = false;
        return {};
    }
    const ModeTargets t = targets_of(mode);
    const bool is_mouth = mode == EditMode::mouth_row;
    // The three picture modes share one drag flag and offset, while the row mouth has its own
    // pair.
    bool& dragging = is_mouth ? state.dragging_mouth : state.dragging_vowel;
    std::pair<int, int>& offset = is_mouth ? state.mouth_drag_offset : state.vowel_drag_offset;
    const std::optional<PreviewRect>& rect = t.uses_mouth_rect ? frame.mouth_rect : frame.display_character_rect;

    switch (event.kind) {
    case EditEvent::Kind::press:
        if (event.button == SDL_BUTTON_LEFT && rect && rect_contains(hit_box_for(*rect), event.x, event.y)) {
            const auto [cx, cy] = centre_of(*rect);
            dragging = true;
            // Remembers where the picture was grabbed, so it does not jump to centre itself on the
            // pointer at the first motion.
            offset = {event.x - cx, event.y - cy};
        }
        return {};
    case EditEvent::Kind::release:
        // Ends the drag wherever the pointer is, even outside the hit box.
        if (event.button == SDL_BUTTON_LEFT) dragging = false;
        return {};
    case EditEvent::Kind::motion: {
        if (!dragging) return {};
        // With a grab offset of 10, 5 and the pointer at 460, 265, the result is x = 50 and y =
        // -40 from the surface centre; the picture editors, which show + up, receive y = 40. The
        // sum is done in 64 bits so that extreme positions do not overflow.
        const long long new_x = static_cast<long long>(event.x) - offset.first - PREVIEW_WIDTH / 2;
        const long long new_y = static_cast<long long>(event.y) - offset.second - PREVIEW_HEIGHT / 2;
        return {{t.x, new_x}, {t.y, t.negate_y ? -new_y : new_y}};
    }
    case EditEvent::Kind::wheel: {
        // Needs neither a drag nor the pointer over the picture. From a row width of 498, one
        // notch up gives 503, which is clamped to 500.
        const long long width = current_width(mode, frame.settings, live) +
                                static_cast<long long>(WHEEL_WIDTH_STEP) * event.wheel;
        return {{t.width, std::clamp(width, MIN_EDIT_WIDTH, t.highest_width)}};
    }
    case EditEvent::Kind::other:
        break;
    }
    return {};
}

// Scales a window position to the drawing surface: 401 in a 1600-pixel window becomes 200 of 800.
// An extent of 0 or less would break the division, so the position is then returned unchanged.
int window_to_surface(int position, int window_extent, int surface_extent) {
    if (window_extent <= 0) return position;
    return static_cast<int>(floor_div(static_cast<long long>(position) * surface_extent, window_extent));
}

EditEvent edit_event_from_sdl(const SDL_Event& e, Size window) {
    auto at = [&](EditEvent::Kind kind, int button, int x, int y) {
        return EditEvent{kind, button, window_to_surface(x, window.width, PREVIEW_WIDTH),
                         window_to_surface(y, window.height, PREVIEW_HEIGHT), 0};
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        return at(EditEvent::Kind::press, e.button.button, e.button.x, e.button.y);
    case SDL_MOUSEBUTTONUP:
        return at(EditEvent::Kind::release, e.button.button, e.button.x, e.button.y);
    case SDL_MOUSEMOTION:
        return at(EditEvent::Kind::motion, 0, e.motion.x, e.motion.y);
    case SDL_MOUSEWHEEL: {
        EditEvent wheel{EditEvent::Kind::wheel};
        // SDL reverses the sign for a flipped wheel; undoing it makes the same turn widen the
        // picture under either setting.
        wheel.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        return wheel;
    }
    default:
        return {};
    }
}

void handle_preview_events(EditingState& state, const EditFrame& frame, SDL_Window* window) {
    Size size{PREVIEW_WIDTH, PREVIEW_HEIGHT};
    SDL_GetWindowSize(window, &size.width, &size.height);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Followed in queue order, so mouse events after a resize are converted with the new size.
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            size = {event.window.data1, event.window.data2};
        // Read again for each event, unlike the frame's settings, which stay the same for the
        // whole queue.
        const EditLive live{adjust_mode.load(), adjust_mouth_index.load(), mouth_width_mirror.load()};
        for (const EditWrite& w : handle_edit_event(state, frame, live, edit_event_from_sdl(event, size)))
            tk::post([var = w.var, value = w.value] { var->set(value); });
    }
}
