/*
 * Decides frame by frame whether a blink is showing, from a due time and an end time kept in the
 * caller's BlinkState. A restart draws the first due time, and each step compares the clock with
 * both times and draws the next one when a blink starts.
 */
#include "preview/blink.h"

#include <random>

// Each thread has its own engine, seeded at its first call, so no lock is needed.
double random_uniform(double lo, double hi) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return lo + (hi - lo) * std::generate_canonical<double, 53>(engine);
}

void restart_blink_schedule(BlinkState& state, bool any_blink_picture, double min_interval,
                            double max_interval, double now, const UniformRandom& uniform) {
    state.next_blink_time.reset();
    if (any_blink_picture) {
        state.next_blink_time = now + uniform(min_interval, max_interval);
    }
    state.blink_visible_until = 0.0;
}

bool blink_step(BlinkState& state, const BlinkInputs& in, double now, const UniformRandom& uniform) {
    const bool possible = (in.blink_render_mode == "parts" && in.blink_character_loaded) ||
                          (in.blink_render_mode == "full" && in.any_full_blink_vowel_loaded);
    if (!possible) {
        return false;
    }
    // The schedule stands still while the test display holds the eyes closed,
    // so a blink that fell due meanwhile starts as soon as it is switched off.
    if (in.blink_test_display) {
        return true;
    }
    if (!state.next_blink_time) {
        state.next_blink_time = now + uniform(in.blink_min_interval, in.blink_max_interval);
    }
    // With a blink due at 10.0 and now = 10.0, the eyes stay closed until 10.14; a drawn interval
    // of 3 s then puts the next blink at 13.14, counted from the end of this one.
    if (now >= *state.next_blink_time && now >= state.blink_visible_until) {
        state.blink_visible_until = now + BLINK_DISPLAY_SECONDS;
        state.next_blink_time = state.blink_visible_until + uniform(in.blink_min_interval, in.blink_max_interval);
    }
    return now < state.blink_visible_until;
}
