/*
 * Picks the vowel to show for one frame and holds back brief changes. The wanted vowel comes from
 * the pinned key, silence or the estimate, becomes the candidate, and replaces the current one
 * once it has been held long enough. Label text is returned only when it differs from what was
 * last told.
 */
#include "preview/vowel_choice.h"

std::string vowel_live_text(ShownVowel vowel) {
    return std::string("判定: ") + std::string(vowel ? label_of(*vowel) : "-");
}

VowelStepResult choose_vowel(std::optional<VowelState>& state, const VowelInputs& in, double now,
                             const VowelEstimate& estimate) {
    if (!state) {
        state.emplace();
        state->candidate_since = now;
    }
    VowelState& s = *state;
    VowelStepResult result{.active_vowel = s.current, .post = std::nullopt};

    if (!in.vowel_mode_enabled) {
        // Told once, even though the label already reads so at start.
        const VowelLabel off{.off = true, .vowel = std::nullopt};
        if (s.last_ui != off) {
            s.last_ui = off;
            result.post = "判定: -";
        }
        return result;
    }

    ShownVowel wanted;
    if (in.vowel_adjust_mode) {
        wanted = in.vowel_adjust_key;
    } else if (in.volume < in.vowel_silence_threshold) {
        wanted = VowelKey::closed;
    } else {
        const auto estimated = estimate(in.vowel_silence_threshold, in.vowel_sensitivity);
        // Without an estimate the current vowel is wanted again, which also drops a pending
        // candidate and its timer.
        wanted = estimated ? ShownVowel(*estimated) : s.current;
    }

    // With frames 1/60 s apart, a vowel first wanted at 0 s is shown at about 0.067 s, the first
    // frame past 0.06 s.
    if (wanted != s.candidate) {
        s.candidate = wanted;
        s.candidate_since = now;
    } else if (wanted != s.current && now - s.candidate_since >= VOWEL_HOLD_SECONDS) {
        s.current = wanted;
    }

    result.active_vowel = s.current;
    const VowelLabel shown{.off = false, .vowel = s.current};
    if (s.last_ui != shown) {
        s.last_ui = shown;
        result.post = vowel_live_text(s.current);
    }
    return result;
}
