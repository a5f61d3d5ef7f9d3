// When the character's eyes are closed: 0.14 s blinks at random intervals
// between the blink minimum and maximum, or always while the blink test
// display is on. Pure: the caller passes the clock and the random source.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

inline constexpr double BLINK_DISPLAY_SECONDS = 0.14;

// A number drawn uniformly between two bounds (lo <= hi; lo == hi gives lo).
using UniformRandom = std::function<double(double lo, double hi)>;

// The program's random source for blink intervals (seeded by the system).
double random_uniform(double lo, double hi);

// Kept by the render loop from frame to frame; times are monotonic seconds.
struct BlinkState {
    std::optional<double> next_blink_time;  // when the next blink starts
    double blink_visible_until = 0.0;       // eyes closed while the clock is below this
};

struct BlinkInputs {
    std::string_view blink_render_mode;  // "parts" or "full"
    bool blink_test_display = false;
    double blink_min_interval = 3.0;     // already bounded: 1 <= min <= max <= 600
    double blink_max_interval = 7.0;
    bool blink_character_loaded = false;      // eyes-closed character picture ("parts")
    bool any_full_blink_vowel_loaded = false; // any eyes-closed whole picture ("full")
};

// End of every picture reload: schedules the first blink a random interval
// from `now` when any eyes-closed picture is loaded (whatever the mode), and
// ends a blink being shown.
void restart_blink_schedule(BlinkState& state, bool any_blink_picture, double min_interval,
                            double max_interval, double now, const UniformRandom& uniform);

// One frame: whether the eyes are closed in this frame.
bool blink_step(BlinkState& state, const BlinkInputs& in, double now, const UniformRandom& uniform);
