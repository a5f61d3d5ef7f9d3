/*
 * Names the vowel whose target pair lies closest to a block's two formants.
 * estimate_vowel_from_audio gathers a copy of the block and the targets in force, estimate_vowel
 * runs the analysis, and nearest_vowel scores the result. When the analysis yields nothing, a
 * second loudness measurement separates a closed mouth from an undecided block.
 */
#include "voice/vowel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "state/control_vars.h"
#include "state/snapshot.h"
#include "voice/capture.h"
#include "voice/formant.h"

namespace {

constexpr double F1_SCALE = 500.0;
constexpr double F2_SCALE = 900.0;
constexpr double ACCEPTANCE_PER_SENSITIVITY = 5.0;
constexpr double QUIET_FLOOR = 0.0001;

}  // namespace

VowelTargets effective_vowel_targets(const CalibrationTargets& calibrated) {
    VowelTargets targets = VOWEL_FORMANT_TARGETS;
    for (const auto& [vowel, pair] : calibrated)
        for (auto& target : targets)
            if (target.first == vowel) target.second = pair;
    return targets;
}

VowelTargets get_effective_vowel_targets() {
    // Only the copy is made under the lock; the merge works on it afterwards.
    CalibrationTargets copy;
    {
        std::lock_guard lock(state_lock);
        copy = vowel_calibration_targets;
    }
    return effective_vowel_targets(copy);
}

std::optional<VowelKey> nearest_vowel(double f1, double f2, const VowelTargets& targets, double sensitivity) {
    VowelKey best_vowel = targets[0].first;
    double best_score = 0.0;
    bool first = true;
    // F1 500 and F2 1200 against the default targets score 0.09 for u, 0.11 for o and 0.36 for a,
    // so u wins.
    for (const auto& [vowel, target] : targets) {
        const double d1 = (f1 - target.f1) / F1_SCALE;
        const double d2 = (f2 - target.f2) / F2_SCALE;
        const double score = d1 * d1 + d2 * d2;
        if (first || score < best_score) {
            best_vowel = vowel;
            best_score = score;
            first = false;
        }
    }
    // Without the NaN test, std::min(3.0, NaN) would return 3.0 and NaN would count as the loosest
    // setting.
    const double s = std::isnan(sensitivity) ? 1.0 : std::max(0.25, std::min(3.0, sensitivity));
    if (best_score > ACCEPTANCE_PER_SENSITIVITY * s) return std::nullopt;
    return best_vowel;
}

std::optional<VowelKey> estimate_vowel(std::span<const float> samples, double samplerate, double silence_threshold,
                                       double sensitivity, const VowelTargets& targets) {
    const auto features = extract_formant_features(samples, samplerate, silence_threshold);
    if (!features) {
        // Measured as the analysis measures it, not as `volume` is.
        if (mean_removed_rms(samples) < std::max(QUIET_FLOOR, silence_threshold)) return VowelKey::closed;
        return std::nullopt;
    }
    return nearest_vowel(features->f1, features->f2, targets, sensitivity);
}

std::optional<VowelKey> estimate_vowel_from_audio(double silence_threshold, double sensitivity) {
    const AudioBlock block = copy_latest_audio();
    return estimate_vowel(block.samples, block.samplerate, silence_threshold, sensitivity,
                          get_effective_vowel_targets());
}
