/*
 * Drives the vowel choice frame by frame with scripted volumes and estimates, and records what is
 * shown and which label texts are posted. Time is simulated from a frame counter at sixty frames a
 * second, so the hold time before a change can be tested to the exact frame. One state object is
 * carried from frame to frame, which lets a scenario be played in several steps. The estimate is a
 * callback that counts its calls and checks the arguments handed to it.
 */
#include "preview/vowel_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr double THRESHOLD = 0.008;
constexpr double LOUD = 0.2;

// One frame's world: the volume and what the estimate would answer.
struct Frame {
    double volume = LOUD;
    std::optional<VowelKey> estimate;
    bool vowel_mode = true;
    bool pinned = false;
    ShownVowel pinned_key = VowelKey::closed;
};

Frame says(VowelKey v) { return Frame{.volume = LOUD, .estimate = v}; }
// The volume of 0.001 lies below the threshold of 0.008, so this is silence. The frame made by
// unsure() is loud but has no estimate, and the two must lead to different results: silence closes
// the mouth, no answer keeps the shown vowel.
Frame silent() { return Frame{.volume = 0.001, .estimate = std::nullopt}; }
Frame unsure() { return Frame{.volume = LOUD, .estimate = std::nullopt}; }

// Plays frames through one lasting state. The counter runs on across calls of go(), so the posts
// carry absolute frame numbers, while the shown list is indexed from its last clearing.
struct Frames {
    std::optional<VowelState> state;
    std::vector<ShownVowel> shown;
    std::vector<std::pair<int, std::string>> posts;  // frame, text
    int estimate_calls = 0;
    int frame = 0;

    void go(const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            const VowelInputs in{.vowel_mode_enabled = f.vowel_mode,
                                 .vowel_adjust_mode = f.pinned,
                                 .vowel_adjust_key = f.pinned_key,
                                 .vowel_silence_threshold = THRESHOLD,
                                 .vowel_sensitivity = 1.5,
                                 .volume = f.volume};
            const auto r = choose_vowel(state, in, frame * FRAME, [&](double threshold, double sensitivity) {
                ++estimate_calls;
                EXPECT_EQ(threshold, THRESHOLD);
                EXPECT_EQ(sensitivity, 1.5);
                return f.estimate;
            });
            shown.push_back(r.active_vowel);
            if (r.post) posts.emplace_back(frame, *r.post);
            ++frame;
        }
    }
    // Starts with `v` shown and its label told (after frames 0 to 4).
    explicit Frames(std::optional<VowelKey> v = std::nullopt) {
        // Five frames are just enough: the vowel is wanted at frame 0 and shown at frame 4. Only
        // the records are cleared; state and counter stay, so the test's first own frame is number
        // 5.
        if (v) {
            go(std::vector<Frame>(5, says(*v)));
            posts.clear();
            shown.clear();
            estimate_calls = 0;
        }
    }
};

std::vector<Frame> times(int n, Frame f) { return std::vector<Frame>(n, f); }

TEST(VowelChoice, StartShowsTheClosedMouthAndTellsTheLabelOnce) {
    Frames run;
    run.go(times(3, silent()));
    EXPECT_EQ(run.shown, std::vector<ShownVowel>(3, VowelKey::closed));
    EXPECT_EQ(run.posts, (std::vector<std::pair<int, std::string>>{{0, "判定: 口閉じ"}}));
}

TEST(VowelChoice, VowelShownFromTheFrameAtTheHoldTime) {
    Frames run;
    run.go(times(6, says(VowelKey::a)));
    // Frame 0 wants "a"; frame 3 is 0.05 s later, frame 4 0.0667 s.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(run.shown[k], VowelKey::closed) << "frame " << k;
    EXPECT_EQ(run.shown[4], VowelKey::a);
    EXPECT_EQ(run.shown[5], VowelKey::a);
    EXPECT_EQ(run.posts, (std::vector<std::pair<int, std::string>>{{0, "判定: 口閉じ"}, {4, "判定: あ"}}));
}

TEST(VowelChoice, ShortVowelFollowedBySilenceIsNeverShown) {
    Frames run;
    // The last of the four loud frames is 0.05 s after the first, still short of the hold time.
    // Silence at frame 4 then asks for the closed mouth again and drops the waiting change. The
    // single post is the opening label.
    auto frames = times(4, says(VowelKey::a));
    for (const auto& f : times(10, silent())) frames.push_back(f);
    run.go(frames);
    for (const auto& s : run.shown) EXPECT_EQ(s, VowelKey::closed);
    EXPECT_EQ(run.posts.size(), 1u);
}

TEST(VowelChoice, NoAnswerKeepsTheShownVowelAndCancelsAWaitingChange) {
    Frames run(VowelKey::i);
    auto frames = times(3, says(VowelKey::a));
    frames.push_back(unsure());
    for (const auto& f : times(5, says(VowelKey::a))) frames.push_back(f);
    run.go(frames);
    // The wait for "a" restarts after the unsure frame 3: shown from frame 8.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(run.shown[k], VowelKey::i) << "frame " << k;
    EXPECT_EQ(run.shown[8], VowelKey::a);
    ASSERT_EQ(run.posts.size(), 1u);
    EXPECT_EQ(run.posts[0].second, "判定: あ");
}

TEST(VowelChoice, UnsureWhileShownPostsNothing) {
    Frames run(VowelKey::i);
    run.go(times(20, unsure()));
    EXPECT_EQ(run.shown, std::vector<ShownVowel>(20, VowelKey::i));
    EXPECT_TRUE(run.posts.empty());
}

TEST(VowelChoice, EstimateCalledOnlyWhenLoudEnoughAndNothingPinned) {
    struct Case {
        const char* what;
        Frame frame;
        int calls;
    };
    // Silence means strictly below the threshold, so a volume equal to it still asks for an
    // estimate. A pinned vowel or a disabled mode makes the answer useless, and the callback must
    // not run at all.
    const Case cases[] = {
        {"volume at the threshold is not silent", Frame{.volume = THRESHOLD, .estimate = VowelKey::o}, 1},
        {"below the threshold", Frame{.volume = THRESHOLD - 1e-9, .estimate = VowelKey::o}, 0},
        {"pinned", Frame{.volume = LOUD, .estimate = VowelKey::o, .pinned = true}, 0},
        {"vowel mode off", Frame{.volume = LOUD, .estimate = VowelKey::o, .vowel_mode = false}, 0},
    };
    for (const auto& c : cases) {
        Frames run;
        run.go({c.frame});
        EXPECT_EQ(run.estimate_calls, c.calls) << c.what;
    }
}

TEST(VowelChoice, PinnedVowelPassesThroughTheHoldWhateverTheVolume) {
    // At volume 0.0 an unpinned frame would go towards the closed mouth, so reaching "u" shows
    // that pinning comes before the silence check. The change still waits: index 3 shows "a",
    // index 4 shows "u".
    for (double volume : {0.0, LOUD}) {
        Frames run(VowelKey::a);
        run.go(times(5, Frame{.volume = volume, .estimate = VowelKey::a, .pinned = true,
                              .pinned_key = VowelKey::u}));
        EXPECT_EQ(run.shown[3], VowelKey::a) << volume;
        EXPECT_EQ(run.shown[4], VowelKey::u) << volume;
    }
}

TEST(VowelChoice, PinnedKeyOutsideTheVowelsReadsAsDash) {
    Frames run(VowelKey::a);
    run.go(times(5, Frame{.volume = LOUD, .estimate = std::nullopt, .pinned = true, .pinned_key = std::nullopt}));
    EXPECT_EQ(run.shown[4], std::nullopt);
    // The constructor used up frames 0 to 4, so the change wanted at frame 5 passes the hold at
    // frame 5 + 4 = 9.
    EXPECT_EQ(run.posts, (std::vector<std::pair<int, std::string>>{{9, "判定: -"}}));
}

TEST(VowelChoice, ModeOffTellsDashOnceFromTheFirstFrame) {
    Frames run;
    // The dash doesn't wait for the hold time: it is posted at frame 0, and the nine equal frames
    // after it post nothing.
    run.go(times(10, Frame{.volume = LOUD, .estimate = std::nullopt, .vowel_mode = false}));
    EXPECT_EQ(run.posts, (std::vector<std::pair<int, std::string>>{{0, "判定: -"}}));
    EXPECT_TRUE(run.state.has_value()) << "the state exists from the first frame, mode on or off";
}

TEST(VowelChoice, ModeOffAndOnAgainShowsTheLastVowelAtOnce) {
    Frames run(VowelKey::e);
    // Moves the clock forward by setting the counter. The second jump lands on 100 + 3600 = 3700,
    // and the label comes back in that very frame because the estimate equals the vowel kept in
    // the state, leaving no change to hold.
    run.frame = 100;
    run.go(times(3, Frame{.volume = LOUD, .estimate = std::nullopt, .vowel_mode = false}));
    run.frame = 100 + 60 * 60;  // a minute later
    run.go({says(VowelKey::e)});
    EXPECT_EQ(run.shown.back(), VowelKey::e);
    EXPECT_EQ(run.posts, (std::vector<std::pair<int, std::string>>{{100, "判定: -"}, {3700, "判定: え"}}));
}

TEST(VowelChoice, LabelTexts) {
    EXPECT_EQ(vowel_live_text(VowelKey::closed), "判定: 口閉じ");
    EXPECT_EQ(vowel_live_text(VowelKey::o), "判定: お");
    EXPECT_EQ(vowel_live_text(std::nullopt), "判定: -");
}

}  // namespace
