// Editing in the preview window: while a fixed display pins a picture, a left
// drag moves it and the wheel changes its width. The preview never writes a
// control-window variable itself; every change is posted to the main thread,
// whose variable traces store it and re-sync the snapshot.
//
// The pure part (mode choice, hit box, drag and wheel arithmetic) works on
// plain events in drawing-surface pixels; handle_preview_events feeds it from
// SDL on the preview thread.
#pragma once

#include <SDL.h>

#include <optional>
#include <utility>
#include <vector>

#include "preview/geometry.h"
#include "state/snapshot.h"
#include "tk/tk.h"

// Kept by the render loop for its whole run; the three picture editors share
// one drag flag and offset.
struct EditingState {
    bool dragging_mouth = false;
    std::pair<int, int> mouth_drag_offset{0, 0};  // press minus the grabbed rectangle's centre
    bool dragging_vowel = false;
    std::pair<int, int> vowel_drag_offset{0, 0};
};

enum class EditMode { none, vowel_part, full_blink_vowel, full_vowel, mouth_row };

// The first pinned picture in the order vowel part, eyes-closed whole
// picture, whole vowel picture, mouth row.
EditMode choose_edit_mode(const SharedSettings& frame, bool adjust_mode);

// The rectangle of at least 48x48 around `rect`'s centre; a point on its
// left or top edge is inside, on its right or bottom edge outside.
PreviewRect hit_box_for(const PreviewRect& rect);
bool rect_contains(const PreviewRect& rect, int x, int y);

// One preview-window event in drawing-surface pixels. Close requests and
// every other kind are `other`: the preview closes with the control window.
struct EditEvent {
    enum class Kind { press, release, motion, wheel, other };
    Kind kind = Kind::other;
    int button = 0;  // press and release; 1 is the left button
    int x = 0;
    int y = 0;
    int wheel = 0;  // vertical steps, positive away from the user
};

// What one frame's events see: its snapshot copy, this frame's mouth
// rectangle and where the previous frame drew the character slot.
struct EditFrame {
    const SharedSettings& settings;
    std::optional<PreviewRect> mouth_rect;
    std::optional<PreviewRect> display_character_rect;
};

// Program-wide values, read for each event as it is handled.
struct EditLive {
    bool adjust_mode = false;
    int adjust_mouth_index = 0;
    int mouth_width = MOUTH_PART_PLACEMENT.width;  // the main thread's mirror of mouth_width_var
};

// A value to write into an integer control-window variable on the main thread.
struct EditWrite {
    tk::IntVar* var;
    long long value;
    bool operator==(const EditWrite&) const = default;
};

// Handles one event: updates the drag state and returns the writes to post,
// in order (x then y for a drag motion, the width for a wheel step).
std::vector<EditWrite> handle_edit_event(EditingState& state, const EditFrame& frame, const EditLive& live,
                                         const EditEvent& event);

// A window coordinate mapped onto the drawing surface, which is stretched
// over the whole window (floor division, so positions left of or above the
// window stay negative).
int window_to_surface(int position, int window_extent, int surface_extent);
// The event in surface pixels, given the window's current size.
EditEvent edit_event_from_sdl(const SDL_Event& event, Size window);

// The render loop's event step: empties the window's queue, handling each
// event in order and posting its writes (a dropped post is ignored).
void handle_preview_events(EditingState& state, const EditFrame& frame, SDL_Window* window);
