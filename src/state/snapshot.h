// The render-state snapshot: the bridge from the control window (main thread)
// to the render loop (preview thread), and the program-wide events and flags
// that the two threads share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "state/records.h"

// What the preview draws from; each field that SETTINGS_TABLE
// (state/settings_table.h) gives a default starts at it.
struct SharedSettings {
    SharedSettings();
    std::string character_path;
    std::vector<MouthRowData> mouth_images;
    std::string blink_path;
    double blink_min_interval;
    double blink_max_interval;
    bool blink_test_display;
    std::string blink_render_mode;
    bool vowel_mode_enabled;
    std::string vowel_render_mode;
    VowelPathMap full_vowel_paths;
    VowelTransformMap full_vowel_transforms;
    bool full_vowel_adjust_mode;
    std::string full_vowel_adjust_key;
    VowelPathMap full_blink_vowel_paths;
    VowelTransformMap full_blink_vowel_transforms;
    bool full_blink_vowel_adjust_mode;
    std::string full_blink_vowel_adjust_key;
    double vowel_silence_threshold;
    double vowel_sensitivity;
    VowelTransformMap vowel_transforms;
    VowelPathMap vowel_paths;
    bool vowel_adjust_mode;
    std::string vowel_adjust_key;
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
// bound or position (a field that cannot be read takes MouthRowData's own).
std::vector<MouthRowData> build_mouth_data();
// Rewrites every field of `shared` from the control-window variables under
// state_lock. A field that cannot be read (a spin box emptied to type a new
// number) keeps its last good value while every other field is taken, and
// the caller never sees the failure: a reload it asks for next is not lost.
void sync_shared_settings();
// The first fill at start-up: the same fields with no mouth rows, no lock; a
// field that cannot be read keeps the record's default.
void fill_shared_settings_first();
