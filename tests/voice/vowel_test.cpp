/*
 * Tests the vowel estimator from the bottom up: how calibrated targets merge with the defaults,
 * how a formant pair is scored against them, how a block of samples is gated and classified, and
 * how the estimate runs on shared state. Input is computed tones, so no microphone or speech
 * program is needed. The last test writes the global audio block, sample rate and calibration
 * under their two locks and leaves them set when it ends.
 */
#include "voice/vowel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

#include "state/control_vars.h"
#include "state/snapshot.h"
#include "voice/capture.h"

namespace {

// Sines at f1 and f2 stand in for two formants, the first twice as strong. Together they have an
// RMS of about 0.158, far above the 0.008 threshold used below.
std::vector<float> tones(std::size_t n, double rate, double f1, double f2, float offset = 0.0f) {
    std::vector<float> block(n, offset);
    for (std::size_t i = 0; i < n; ++i)
        block[i] += static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * f1 * double(i) / rate) +
                                       0.1 * std::sin(2.0 * std::numbers::pi * f2 * double(i) / rate));
    return block;
}

TEST(VowelTargets, CalibratedPairsReplaceOnlyTheirVowel) {
    EXPECT_EQ(effective_vowel_targets({}), VOWEL_FORMANT_TARGETS);

    // The pairs come in as closed, i, a, yet the result must keep the default order, and closed
    // must not gain an entry.
    const VowelTargets targets = effective_vowel_targets({
        {VowelKey::closed, {1.0, 2.0}},
        {VowelKey::i, {280.0, 2450.0}},
        {VowelKey::a, {700.0, 1000.0}},
    });
    const VowelTargets expected = {{
        {VowelKey::a, {700.0, 1000.0}},
        {VowelKey::i, {280.0, 2450.0}},
        {VowelKey::u, {350.0, 1200.0}},
        {VowelKey::e, {500.0, 1900.0}},
        {VowelKey::o, {500.0, 900.0}},
    }};
    EXPECT_EQ(targets, expected);
}

TEST(VowelTargets, ScoringPicksTheNearestAndTheEarlierOnTies) {
    struct Case {
        double f1, f2, sensitivity;
        std::optional<VowelKey> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The scores noted here work out as ((f1 - F1) / 500)^2 + ((f2 - F2) / 900)^2 for a target F1,
    // F2. For a at 800, 1200, the input 1300, 1500 gives 1 + 0.11 = 1.11. Acceptance is 5 times
    // the sensitivity, which is held to 0.25 to 3.0, so the limit runs from 1.25 to 15.
    const Case cases[] = {
        {800, 1200, 1.0, VowelKey::a},   // score 0
        {400, 2100, 1.0, VowelKey::i},   // ties with e
        {425, 1050, 1.0, VowelKey::u},   // ties with o
        {575, 1400, 1.0, VowelKey::a},   // ties with u
        {1000, 2800, 1.0, VowelKey::e},  // e scores exactly 2.0
        {1000, 2800, 0.4, VowelKey::e},  // acceptance 2.0: equal is accepted
        {1000, 2800, 0.25, std::nullopt},
        {1000, 2800, 0.0, std::nullopt},   // acts as 0.25
        {1000, 2800, -3.0, std::nullopt},  // acts as 0.25
        {1000, 2800, nan, VowelKey::e},    // acts as 1.0
        {1300, 1500, 0.1, VowelKey::a},    // a scores 1.11: within 0.25's acceptance of 1.25
        {1300, 1500, 0.0, VowelKey::a},
        {1300, 1680, 0.1, std::nullopt},   // a scores 1.28
        {2700, 1200, 10.0, VowelKey::a},  // a scores 14.44: accepted at 3.0
        {2800, 1200, 10.0, std::nullopt},  // a scores 16: 10 acts as 3.0
        {2800, 1200, 3.0, std::nullopt},
        {2700, 1200, 2.0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_vowel(c.f1, c.f2, VOWEL_FORMANT_TARGETS, c.sensitivity), c.expected)
            << c.f1 << ", " << c.f2 << " at " << c.sensitivity;
}

TEST(VowelEstimate, QuietAndShortBlocks) {
    struct Case {
        const char* what;
        std::vector<float> block;
        double threshold;
        std::optional<VowelKey> expected;
    };
    // The two 100-sample cases fix the order of the checks: quiet gives closed even when the block
    // is too short to analyse, and only a loud short block gives no estimate. The offset cases
    // need the mean removed before the level is measured.
    const Case cases[] = {
        {"the silent start-up block", std::vector<float>(2048, 0.0f), 0.008, VowelKey::closed},
        {"a steady offset of 0.3", std::vector<float>(2048, 0.3f), 0.008, VowelKey::closed},
        {"a loud block of 100 samples", tones(100, 44100.0, 800, 1200), 0.008, std::nullopt},
        {"a quiet block of 100 samples", std::vector<float>(100, 0.0f), 0.008, VowelKey::closed},
        {"threshold 0, silence", std::vector<float>(1024, 0.0f), 0.0, VowelKey::closed},
        {"threshold negative, silence", std::vector<float>(1024, 0.0f), -1.0, VowelKey::closed},
        {"a vowel-like block", tones(2048, 44100.0, 800, 1200), 0.008, VowelKey::a},
        {"the same block on an offset", tones(2048, 44100.0, 800, 1200, 0.3f), 0.008, VowelKey::a},
    };
    for (const Case& c : cases)
        EXPECT_EQ(estimate_vowel(c.block, 44100.0, c.threshold, 1.0, VOWEL_FORMANT_TARGETS), c.expected) << c.what;
}

TEST(VowelEstimate, ReadsTheNewestBlockAndTheCalibratedTargets) {
    {
        std::lock_guard lock(audio_sample_lock);
        latest_audio_samples = tones(1600, 48000.0, 500, 1500);
        latest_audio_samplerate = 48000.0;
    }
    {
        std::lock_guard lock(state_lock);
        vowel_calibration_targets.clear();
    }
    // A narrow win: at 500, 1500 e scores 0.198 and u 0.201, so a small shift in the measured
    // formants would change the answer.
    EXPECT_EQ(estimate_vowel_from_audio(), VowelKey::e);
    {
        std::lock_guard lock(state_lock);
        vowel_calibration_targets = {{VowelKey::o, {500.0, 1500.0}}};
    }
    EXPECT_EQ(estimate_vowel_from_audio(), VowelKey::o);
    // The rate travels with the block: the same samples read at half the
    // rate put the formants at 250 and 750 Hz.
    {
        std::lock_guard lock(audio_sample_lock);
        latest_audio_samplerate = 24000.0;
    }
    // The calibrated o is still in force but scores 0.94 at 250, 750, against 0.29 for u.
    EXPECT_EQ(estimate_vowel_from_audio(0.008, 1.0), VowelKey::u);
}

}  // namespace
