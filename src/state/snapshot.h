// The render-state snapshot: the bridge from the control window (main thread)
// to the render loop (preview thread), and the program-wide events and flags
// that the two threads share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "state/records.h"

struct SharedSettings {
    std::string character_path;
    std::vector<MouthRowData> mouth_images;
    std::string blink_path;
    double blink_min_interval = 3.0;
    double blink_max_interval = 7.0;
    bool blink_test_display = false;
    std::string blink_render_mode = "parts";
    bool vowel_mode_enabled = false;
    std::string vowel_render_mode = "parts";
    VowelPathMap full_vowel_paths;
    VowelTransformMap full_vowel_transforms;
    bool full_vowel_adjust_mode = false;
    std::string full_vowel_adjust_key = "closed";
    VowelPathMap full_blink_vowel_paths;
    VowelTransformMap full_blink_vowel_transforms;
    bool full_blink_vowel_adjust_mode = false;
    std::string full_blink_vowel_adjust_key = "closed";
    double vowel_silence_threshold = 0.008;
    double vowel_sensitivity = 1.0;
    VowelTransformMap vowel_transforms;
    VowelPathMap vowel_paths;
    bool vowel_adjust_mode = false;
    std::string vowel_adjust_key = "closed";
    RgbColor background_color;
};

// A flag one thread sets and another tests.
class Event {
public:
    void set() { flag_.store(true); }
    void clear() { flag_.store(false); }
    bool is_set() const { return flag_.load(); }
    // Clears the flag and tells whether it was set.
    bool test_and_clear() { return flag_.exchange(false); }
private:
    std::atomic<bool> flag_{false};
};

extern SharedSettings shared;   // guarded by state_lock once the preview thread runs
extern std::mutex state_lock;   // also guards vowel_calibration_targets
extern Event reload_event;
extern Event shutdown_event;

// Builds the records of the control window's mouth rows; never fails on a
// bound or position (fall-backs 0.0, 0.1, 0, -100, 80).
std::vector<MouthRowData> build_mouth_data();
// Rewrites every field of `shared` from the control-window variables under
// state_lock. A field that cannot be read (a spin box emptied to type a new
// number) keeps its last good value while every other field is taken, and
// the caller never sees the failure: a reload it asks for next is not lost.
void sync_shared_settings();
// The first fill at start-up: the same fields with no mouth rows, no lock; a
// field that cannot be read keeps the record's default.
void fill_shared_settings_first();
