// The loudness calibration of the mouth tab: samples `volume` every 50 ms
// while it runs, then proposes a band (mean x 0.7 to maximum x 1.05) that
// "測定結果を適用" writes into the chosen mouth row. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr double CALIBRATION_SILENCE_LEVEL = 0.001;

// Cleared also by the settings reset and the close handler; the sampling
// then stops at its next step.
extern bool calibration_running;
extern std::vector<double> calibration_samples;  // kept after a measurement ends
extern double recommended_minimum;
extern double recommended_maximum;

// Widgets of the group, set when the mouth tab builds it.
extern std::string calibration_instruction_label;
extern std::string calibration_live_label;
extern std::string recommend_label;
extern std::string calibration_button;
extern std::string apply_calibration_button;

// Mean and largest value; (0, 0) for no samples.
std::pair<double, double> calibration_stats(const std::vector<double>& samples);
// The proposed (lower, upper) bounds, or nothing for fewer than 5 samples.
std::optional<std::pair<double, double>> recommend_band(const std::vector<double>& samples);

void toggle_calibration();
void start_calibration();
void collect_calibration_sample();
void stop_calibration();
void apply_calibration();
