/*
 * Turns a stretch of normal speech into a loudness band for one mouth row. The toggle starts or
 * ends a run; while it lasts, each sampling step reads the shared loudness, refreshes the live
 * readout and books the next step itself. Ending the run computes the band from the collected
 * samples and, on success, enables the apply button, which copies the rounded bounds into the row
 * chosen in calibration_target_var. Samples and proposed bounds are globals that outlive the run,
 * so applying needs no running measurement.
 */
#include "app/actions/loudness_calibration.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "app/tabs/mouth_rows.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "tk/tk.h"
#include "voice/capture.h"

bool calibration_running = false;
std::vector<double> calibration_samples;
double recommended_minimum = 0.0;
double recommended_maximum = 0.0;

std::string calibration_instruction_label;
std::string calibration_live_label;
std::string recommend_label;
std::string calibration_button;
std::string apply_calibration_button;

namespace {

constexpr const char* IDLE_INSTRUCTION = "測定開始後、終了するまで普段の声で話し続けてください。";

// The pending sampling step. A stop followed at once by a start would
// otherwise leave the old step running beside the new chain.
tk::TimerId calibration_timer = 0;
// Seen at a step: before a loss is found the loudness holds the last sound
// for a while, so the measurement fails.
bool microphone_lost_while_measuring = false;

std::string fixed5(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

void show_instruction(const char* text, const char* colour) {
    tk::call({calibration_instruction_label, "configure", "-text", text, "-foreground", colour});
}

}  // namespace

std::pair<double, double> calibration_stats(const std::vector<double>& samples) {
    // Without this return an empty list would divide zero by zero and dereference the end iterator
    // of max_element.
    if (samples.empty()) return {0.0, 0.0};
    const double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    return {sum / static_cast<double>(samples.size()), *std::max_element(samples.begin(), samples.end())};
}

std::optional<std::pair<double, double>> recommend_band(const std::vector<double>& samples) {
    if (samples.size() < 5) return std::nullopt;
    auto [average, maximum] = calibration_stats(samples);
    // For example, samples 0.02, 0.03, 0.04, 0.05 and 0.06 have mean 0.04 and maximum 0.06, which
    // gives the band 0.028 to 0.063.
    const double lower = average * 0.7;
    double upper = maximum * 1.05;
    // Collected samples are at least 0.001, so their upper bound already exceeds the lower one.
    // Other input can reach this branch: five zeros give 0 to 0.001.
    if (!(upper > lower)) upper = lower + 0.001;
    return std::pair{lower, upper};
}

void toggle_calibration() {
    if (calibration_running) stop_calibration();
    else start_calibration();
}

void start_calibration() {
    if (calibration_target_var.get().empty()) {
        tk::show_warning("口画像がありません", "先に口画像を追加してください。");
        return;
    }
    tk::cancel(calibration_timer);
    calibration_timer = 0;
    calibration_samples.clear();
    microphone_lost_while_measuring = false;
    calibration_running = true;
    tk::call({calibration_button, "configure", "-text", "測定を終了"});
    show_instruction("測定中：終了するまで話し続けてください。", "red");
    // The apply button stays disabled until a run succeeds, so bounds left over from an earlier
    // run cannot be applied during this one or after it fails.
    tk::call({apply_calibration_button, "configure", "-state", "disabled"});
    collect_calibration_sample();
}

void collect_calibration_sample() {
    // The timer that led here has fired, so its id is dropped before the early return and a later
    // cancel does not use a spent one.
    calibration_timer = 0;
    if (!calibration_running) return;
    const double current = volume.load();
    if (microphone_is_lost()) microphone_lost_while_measuring = true;
    // Pauses between words are left out, as they would pull the mean and with it the lower bound
    // down.
    if (current >= CALIBRATION_SILENCE_LEVEL) calibration_samples.push_back(current);
    auto [average, maximum] = calibration_stats(calibration_samples);
    tk::call({calibration_live_label, "configure", "-text",
              "平均: " + fixed5(average) + "\u3000最大: " + fixed5(maximum)});
    calibration_timer = tk::after(50, collect_calibration_sample);
}

void stop_calibration() {
    calibration_running = false;
    tk::cancel(calibration_timer);
    calibration_timer = 0;
    tk::call({calibration_button, "configure", "-text", "測定を開始"});
    auto band = recommend_band(calibration_samples);
    // Five samples at 50 ms steps need at least 0.2 s of sound above the silence level.
    if (!band || microphone_lost_while_measuring) {
        tk::show_warning("測定できませんでした", "声を十分に測定できませんでした。");
        show_instruction(IDLE_INSTRUCTION, "gray");
        return;
    }
    std::tie(recommended_minimum, recommended_maximum) = *band;
    tk::call({recommend_label, "configure", "-text",
              "おすすめ下限: " + fixed5(recommended_minimum) + "\u3000おすすめ上限: " + fixed5(recommended_maximum)});
    show_instruction("測定完了", "gray");
    tk::call({apply_calibration_button, "configure", "-state", "normal"});
}

void apply_calibration() {
    auto number = row_number_from_name(calibration_target_var.get());
    // The chosen row may be gone by now, so its number is checked against the present rows. The
    // test against 1 comes before the cast, which would turn a negative number into a huge index.
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > mouth_rows.size()) return;
    const MouthRow& row = *mouth_rows[static_cast<std::size_t>(*number - 1)];
    row.min_var.set(rounded_bound(recommended_minimum));
    row.max_var.set(rounded_bound(recommended_maximum));
    status_var.set(mouth_row_name(static_cast<std::size_t>(*number)) + " に測定結果を適用しました");
}
