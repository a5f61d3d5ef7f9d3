// The vowel calibration: the user holds one vowel for two seconds while a
// main-thread timer analyses the newest block every 90 ms; the medians of the
// formant pairs found become that vowel's pair in vowel_calibration_targets,
// which is saved with the settings. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/records.h"

inline constexpr double VOWEL_CALIBRATION_DURATION = 2.0;  // seconds
inline constexpr int VOWEL_CALIBRATION_TICK_MS = 90;       // from the end of one tick to the next
inline constexpr std::size_t VOWEL_CALIBRATION_MIN_SAMPLES = 8;

// The one measurement that may be running.
struct VowelCalibrationSession {
    bool running = false;
    std::optional<VowelKey> key;  // set at the start, none again at the finish
    double start_time = 0.0;      // wall clock, seconds since the epoch
    std::vector<FormantTarget> samples;
    bool microphone_was_lost = false;  // seen at a tick: the measurement fails
};
extern VowelCalibrationSession vowel_calibration_session;

// ---- pure steps (tested with a fake clock) ---------------------------------

// What one tick decided: the status line and whether the measurement ends.
struct VowelCalibrationTick {
    std::string status;
    bool finished = false;
};
// One tick at wall-clock time `now` (read before the analysis) with the
// analysis's pair, if any: appends the pair, then decides.
VowelCalibrationTick advance_vowel_calibration(VowelCalibrationSession& session, double now,
                                               std::optional<FormantTarget> pair);
// The medians of F1 and of F2, taken separately; none for fewer than
// VOWEL_CALIBRATION_MIN_SAMPLES pairs.
std::optional<FormantTarget> vowel_calibration_result(const std::vector<FormantTarget>& samples);
// "登録済み  F1 {f1:.0f}Hz / F2 {f2:.0f}Hz" for a registered vowel, else "未登録".
std::string vowel_calibration_label_text(const CalibrationTargets& targets, VowelKey key);

// ---- operations ------------------------------------------------------------

// A measure button: starts measuring the vowel named `key` ("a" to "o");
// any other text does nothing, and a running measurement refuses with a box.
void start_vowel_calibration(const std::string& key);
// One tick of the timer chain that a start arms. A silence threshold that
// cannot be read ends the measurement ("測定失敗") with a box naming its field.
void collect_vowel_calibration_sample();
// Registers the measured pair (and saves without a message) or reports the
// failure; only the tick that reaches the end calls it.
void finish_vowel_calibration();
// "キャリブレーションを解除": asks, then empties vowel_calibration_targets and saves.
void clear_vowel_calibration();
// Writes each vowel's label from vowel_calibration_targets (read without the
// lock: only the main thread changes it). Apply and reset call it too.
void refresh_vowel_calibration_labels();
