// Which mouth row the preview shows: the row whose loudness band holds the
// volume, kept while the volume stays near its band, replaced only after the
// new row has been wanted for a while. Pure: the caller passes the clock.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "state/records.h"

inline constexpr double MOUTH_HYSTERESIS = 0.002;
inline constexpr double MOUTH_SWITCH_DELAY = 0.1;  // seconds

// Kept by the render loop for its whole run; nothing resets it.
struct MouthChoiceState {
    std::optional<std::size_t> current_active_index;  // row shown
    std::optional<std::size_t> candidate_index;       // row most recently wanted
    double candidate_since = 0.0;                     // when candidate_index last changed
};

// The state before the first frame; `now` is the monotonic clock in seconds.
MouthChoiceState make_mouth_choice_state(double now);

// One frame. `rows` are the frame's mouth rows, `loaded[i]` tells whether row
// i's picture is loaded (the two lists may differ in length). In the fixed
// display (`adjust_mode`) the row at `adjust_mouth_index`, clamped to the
// loaded entries, is shown at once. Leaves the result in
// state.current_active_index.
void choose_mouth_row(MouthChoiceState& state, const std::vector<MouthRowData>& rows,
                      const std::vector<bool>& loaded, double volume, bool adjust_mode,
                      int adjust_mouth_index, double now);
