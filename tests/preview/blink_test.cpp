/*
 * Tests the blink schedule with made-up clock times and scripted random intervals, so that the
 * frame of each closing and opening can be worked out. restart_blink_schedule draws the first due
 * time or clears it, and blink_step, called once a frame, says whether the eyes are closed. Both
 * work on the same BlinkState, whose next_blink_time is empty until an interval has been drawn.
 * When a blink starts, the step also draws the interval to the next one and counts it from the
 * moment the eyes will open.
 */
#include "preview/blink.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace {

constexpr double FRAME = 1.0 / 60.0;

// Hands out scripted intervals and records the bounds it was asked for.
struct ScriptedRandom {
    // Must hold a value for each draw the test causes, since source() takes the front without
    // checking for an empty queue. The returned function points back to this object, which has to
    // outlive it.
    std::deque<double> values;
    std::vector<std::pair<double, double>> asked;
    UniformRandom source() {
        return [this](double lo, double hi) {
            asked.emplace_back(lo, hi);
            const double v = values.front();
            values.pop_front();
            return v;
        };
    }
};

BlinkInputs parts_mode() {
    return BlinkInputs{.blink_render_mode = "parts",
                       .blink_test_display = false,
                       .blink_min_interval = 2.0,
                       .blink_max_interval = 9.0,
                       .blink_character_loaded = true,
                       .any_full_blink_vowel_loaded = false};
}

// Times of the frames (at 1/60 s from `start`) on which the eyes close and
// open again.
struct Transition {
    double closed_at;
    double opened_at;
};
std::vector<Transition> run(BlinkState& state, const BlinkInputs& in, const UniformRandom& uniform, double start,
                            int frames) {
    std::vector<Transition> out;
    bool was = false;
    for (int k = 0; k < frames; ++k) {
        const double t = start + k * FRAME;
        const bool now = blink_step(state, in, t, uniform);
        if (now && !was) out.push_back({t, 0.0});
        // out cannot be empty here, because was is true only after a closing has been added. If
        // the frames run out while the eyes are closed, opened_at stays 0.0.
        if (!now && was) out.back().opened_at = t;
        was = now;
    }
    return out;
}

TEST(Blink, ReloadSchedulesTheFirstBlinkARandomIntervalLater) {
    ScriptedRandom rnd{.values = {5.0, 4.0}, .asked = {}};
    BlinkState state;
    const BlinkInputs in = parts_mode();
    restart_blink_schedule(state, true, in.blink_min_interval, in.blink_max_interval, 100.0, rnd.source());
    ASSERT_EQ(state.next_blink_time, 105.0);

    // 360 frames cover about 6 s, from 100 to 106. That takes in the blink due at 100 + 5 = 105
    // but not the next one, due 4 s after the eyes open. The checks on closed_at - FRAME below
    // show that no earlier frame would have done.
    const auto blinks = run(state, in, rnd.source(), 100.0, 6 * 60);
    ASSERT_EQ(blinks.size(), 1u);
    EXPECT_GE(blinks[0].closed_at, 105.0);
    EXPECT_LT(blinks[0].closed_at - FRAME, 105.0);
    EXPECT_GE(blinks[0].opened_at, blinks[0].closed_at + BLINK_DISPLAY_SECONDS);
    EXPECT_LT(blinks[0].opened_at - FRAME, blinks[0].closed_at + BLINK_DISPLAY_SECONDS);
    // The next one is due a fresh interval after the eyes open.
    EXPECT_DOUBLE_EQ(*state.next_blink_time, blinks[0].closed_at + BLINK_DISPLAY_SECONDS + 4.0);
    EXPECT_EQ(rnd.asked, (std::vector<std::pair<double, double>>{{2.0, 9.0}, {2.0, 9.0}}));
}

TEST(Blink, EqualBoundsBlinkEvery314Seconds) {
    // The real random source with min == max gives exactly that interval.
    BlinkInputs in = parts_mode();
    in.blink_min_interval = 3.0;
    in.blink_max_interval = 3.0;
    BlinkState state;
    restart_blink_schedule(state, true, 3.0, 3.0, 0.0, random_uniform);
    // The eyes close at 3.0 and open at 3.14, so the next blink is due at 6.14. The first frame
    // after that is 6.1401, which moves the opening to 6.2801 and the next due time to 9.2801: a
    // late frame delays all that follows.
    const std::vector<std::pair<double, bool>> frames = {
        {2.999, false},  {3.0, true},  {3.139, true},    {3.1401, false}, {6.139, false},
        {6.1401, true},  {6.28, true}, {6.2802, false},  {9.2800, false}, {9.2803, true}};
    for (const auto& [t, closed] : frames) {
        EXPECT_EQ(blink_step(state, in, t, random_uniform), closed) << "t=" << t;
    }
}

TEST(Blink, OnlyTheModesPictureMakesBlinkingPossible) {
    struct Case {
        const char* mode;
        bool character;
        bool any_full;
        bool possible;
    };
    for (const Case c : {Case{"parts", true, false, true}, Case{"parts", false, true, false},
                         Case{"full", false, true, true}, Case{"full", true, false, false},
                         Case{"other", true, true, false}}) {
        BlinkInputs in = parts_mode();
        in.blink_render_mode = c.mode;
        in.blink_character_loaded = c.character;
        in.any_full_blink_vowel_loaded = c.any_full;
        ScriptedRandom rnd{.values = {3.0}, .asked = {}};
        // A blink is due exactly at the time of the step, so only the mode and its pictures decide
        // the result.
        BlinkState state{.next_blink_time = 10.0, .blink_visible_until = 0.0};
        EXPECT_EQ(blink_step(state, in, 10.0, rnd.source()), c.possible) << c.mode << c.character << c.any_full;
        if (!c.possible) {
            EXPECT_EQ(state.next_blink_time, 10.0) << "state stands still";
            EXPECT_TRUE(rnd.asked.empty());
        }
    }
}

TEST(Blink, UnscheduledBlinkIsDrawnOnTheFirstPossibleFrame) {
    ScriptedRandom rnd{.values = {4.5}, .asked = {}};
    BlinkState state;
    EXPECT_FALSE(blink_step(state, parts_mode(), 20.0, rnd.source()));
    EXPECT_EQ(state.next_blink_time, 24.5);
}

TEST(Blink, TestDisplayHoldsTheEyesClosedAndTheDueBlinkFiresAfterwards) {
    ScriptedRandom rnd{.values = {6.0}, .asked = {}};
    BlinkState state{.next_blink_time = 5.0, .blink_visible_until = 0.0};
    BlinkInputs in = parts_mode();
    in.blink_test_display = true;
    // The steps at 5.0 and later are past the due time, yet they neither start a blink nor draw an
    // interval, which leaves the script's one value for the blink below.
    for (double t : {1.0, 5.0, 30.0, 60.0}) EXPECT_TRUE(blink_step(state, in, t, rnd.source()));
    EXPECT_EQ(state.next_blink_time, 5.0);
    EXPECT_EQ(state.blink_visible_until, 0.0);

    in.blink_test_display = false;
    // The due time of 5.0 is long past, but only one blink follows, on the first frame. The next
    // is counted from 61.0, so missed blinks are not made up.
    const auto blinks = run(state, in, rnd.source(), 61.0, 60);
    ASSERT_EQ(blinks.size(), 1u);
    EXPECT_EQ(blinks[0].closed_at, 61.0);
    EXPECT_DOUBLE_EQ(*state.next_blink_time, 61.0 + BLINK_DISPLAY_SECONDS + 6.0);
}

TEST(Blink, NewIntervalsApplyFromTheNextDraw) {
    ScriptedRandom rnd{.values = {1.0}, .asked = {}};
    BlinkState state{.next_blink_time = 50.0, .blink_visible_until = 0.0};
    BlinkInputs in = parts_mode();
    in.blink_min_interval = 1.0;
    in.blink_max_interval = 1.0;
    // The due time of 50.0 was set before the bounds changed and still stands. The new bounds are
    // first used for the draw made when that blink starts.
    EXPECT_FALSE(blink_step(state, in, 49.0, rnd.source()));
    EXPECT_EQ(state.next_blink_time, 50.0);
    EXPECT_TRUE(blink_step(state, in, 50.0, rnd.source()));
    EXPECT_EQ(rnd.asked, (std::vector<std::pair<double, double>>{{1.0, 1.0}}));
}

TEST(Blink, ReloadRestartsOrClearsTheSchedule) {
    ScriptedRandom rnd{.values = {7.0}, .asked = {}};
    BlinkState state{.next_blink_time = 1.0, .blink_visible_until = 1.14};
    // The reload comes during a blink that would have lasted until 1.14. The new due time is 1.05
    // + 7 = 8.05, and the eyes are open again by 1.06.
    restart_blink_schedule(state, true, 2.0, 9.0, 1.05, rnd.source());
    EXPECT_EQ(state.next_blink_time, 8.05);
    EXPECT_EQ(state.blink_visible_until, 0.0) << "a blink being shown ends";
    EXPECT_FALSE(blink_step(state, parts_mode(), 1.06, rnd.source()));

    // With false no interval may be drawn; the script has no value left for one.
    restart_blink_schedule(state, false, 2.0, 9.0, 2.0, rnd.source());
    EXPECT_EQ(state.next_blink_time, std::nullopt);
    EXPECT_EQ(state.blink_visible_until, 0.0);
}

TEST(Blink, RandomUniformStaysWithinItsBounds) {
    for (int k = 0; k < 1000; ++k) {
        const double v = random_uniform(1.0, 600.0);
        ASSERT_GE(v, 1.0);
        ASSERT_LE(v, 600.0);
    }
}

}  // namespace
