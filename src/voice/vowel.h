// Which of the five vowels the newest block of sound is closest to, from its
// two formants and one target pair per vowel (default or calibrated).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "state/records.h"

// One target per vowel, in the order a, i, u, e, o, which decides ties.
using VowelTargets = std::array<std::pair<VowelKey, FormantTarget>, 5>;

inline constexpr VowelTargets VOWEL_FORMANT_TARGETS = {{
    {VowelKey::a, {800.0, 1200.0}},
    {VowelKey::i, {300.0, 2300.0}},
    {VowelKey::u, {350.0, 1200.0}},
    {VowelKey::e, {500.0, 1900.0}},
    {VowelKey::o, {500.0, 900.0}},
}};

// The defaults with each calibrated vowel's pair laid over them; entries for
// "closed" are ignored.
VowelTargets effective_vowel_targets(const CalibrationTargets& calibrated);
// The same over vowel_calibration_targets, copied under state_lock.
VowelTargets get_effective_vowel_targets();

// The nearest target by ((F1 − T1) / 500)² + ((F2 − T2) / 900)², the earlier
// vowel winning ties; none when even that score exceeds 5 × sensitivity
// (sensitivity clamped to 0.25..3, NaN counting as 1).
std::optional<VowelKey> nearest_vowel(double f1, double f2, const VowelTargets& targets, double sensitivity);

// The estimate on one block: a vowel, "closed" for a block that is quiet
// after mean removal, or none.
std::optional<VowelKey> estimate_vowel(std::span<const float> samples, double samplerate, double silence_threshold,
                                       double sensitivity, const VowelTargets& targets);

// The estimate on a copy of latest_audio_samples. Takes audio_sample_lock and
// state_lock in turn, so no caller may hold either.
std::optional<VowelKey> estimate_vowel_from_audio(double silence_threshold = 0.008, double sensitivity = 1.0);
