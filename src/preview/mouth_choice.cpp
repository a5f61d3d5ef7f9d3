/*
 * Picks the mouth row for each frame in two steps: the volume and the row already shown give a
 * wanted row, which then has to stay wanted for the switch delay before it is shown. The state
 * carries the shown row, the candidate and its start time from one frame to the next, so calls
 * need a clock that never runs backwards.
 */
#include "preview/mouth_choice.h"

#include <algorithm>

MouthChoiceState make_mouth_choice_state(double now) {
    MouthChoiceState state;
    state.candidate_since = now;
    return state;
}

namespace {

bool in_band(const MouthRowData& row, double volume, double widen) {
    return row.min - widen <= volume && volume <= row.max + widen;
}

std::optional<std::size_t> wanted_row(const MouthChoiceState& state,
                                      const std::vector<MouthRowData>& rows,
                                      const std::vector<bool>& loaded, double volume) {
    const auto& current = state.current_active_index;
    // The bounds check comes first because the row list may have shrunk since the index was
    // stored.
    if (current && *current < rows.size() && in_band(rows[*current], volume, MOUTH_HYSTERESIS)) {
        return current;
    }
    // The search ignores the widening: only the row already shown gets it.
    for (std::size_t i = 0; i < rows.size() && i < loaded.size(); ++i) {
        // Where bands overlap, the lowest loaded index wins.
        if (loaded[i] && in_band(rows[i], volume, 0.0)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

void choose_mouth_row(MouthChoiceState& state, const std::vector<MouthRowData>& rows,
                      const std::vector<bool>& loaded, double volume, bool adjust_mode,
                      int adjust_mouth_index, double now) {
    if (adjust_mode) {
        std::optional<std::size_t> pinned;
        if (!loaded.empty()) {
            const int last = static_cast<int>(loaded.size()) - 1;
            pinned = static_cast<std::size_t>(std::max(0, std::min(adjust_mouth_index, last)));
        }
        state.current_active_index = pinned;
        // Setting the candidate too drops any pending switch, so a different row wanted after the
        // fixed display waits the full delay.
        state.candidate_index = pinned;
        return;
    }
    const auto wanted = wanted_row(state, rows, loaded, volume);
    // Any change restarts the wait: row 2 wanted from 5.00 is shown at 5.12, but not if row 1 was
    // wanted at 5.05. Wanting no row waits likewise.
    if (wanted != state.candidate_index) {
        state.candidate_index = wanted;
        state.candidate_since = now;
    } else if (wanted != state.current_active_index && now - state.candidate_since >= MOUTH_SWITCH_DELAY) {
        state.current_active_index = wanted;
    }
}
