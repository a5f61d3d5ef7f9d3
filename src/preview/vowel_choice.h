// Which vowel the preview shows in vowel mode: the pinned vowel, the closed
// mouth below the silence threshold, or the estimate, each shown only after
// it has been wanted for 0.06 s; and the "判定: " label text the control
// window must be told when the shown vowel changes. Pure: the caller passes
// the clock and the estimate, and posts the label itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "state/records.h"

inline constexpr double VOWEL_HOLD_SECONDS = 0.06;

// A vowel as the step handles it. No value stands for a pinned key that is
// not a VowelKey: its label reads "-" and its pictures fall back to "closed".
using ShownVowel = std::optional<VowelKey>;

// What the control window's label was last told.
struct VowelLabel {
    bool off = false;   // "判定: -" for vowel mode off
    ShownVowel vowel;   // the vowel named, when not off
    bool operator==(const VowelLabel&) const = default;
};

// Lives for the whole run: reloads and vowel mode going off and on keep it.
struct VowelState {
    ShownVowel current = VowelKey::closed;    // vowel shown
    ShownVowel candidate = VowelKey::closed;  // vowel most recently wanted
    double candidate_since = 0.0;
    std::optional<VowelLabel> last_ui;        // nothing told yet
};

struct VowelInputs {
    bool vowel_mode_enabled = false;
    bool vowel_adjust_mode = false;
    ShownVowel vowel_adjust_key = VowelKey::closed;  // vowel_key_from_name of the snapshot's text
    double vowel_silence_threshold = 0.008;
    double vowel_sensitivity = 1.0;
    double volume = 0.0;
};

struct VowelStepResult {
    ShownVowel active_vowel;            // the vowel shown (meaningful in vowel mode)
    std::optional<std::string> post;    // text for vowel_live_var, when it must be told
};

// The estimate of the newest sound block, given the silence threshold and the
// sensitivity: a vowel, "closed", or no value (estimate_vowel_from_audio).
using VowelEstimate = std::function<std::optional<VowelKey>(double threshold, double sensitivity)>;

// One frame. `state` is created on the first call (from `now`). `estimate` is
// called at most once, only in vowel mode when nothing is pinned and the
// volume is at or above the silence threshold.
VowelStepResult choose_vowel(std::optional<VowelState>& state, const VowelInputs& in, double now,
                             const VowelEstimate& estimate);

// "判定: " and the vowel's name ("-" for no vowel).
std::string vowel_live_text(ShownVowel vowel);
