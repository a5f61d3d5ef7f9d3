/*
 * Measures one spoken vowel at a time and registers the medians of its two formants as that
 * vowel's target. Starting fills the single session and books a tick; each tick analyses the
 * latest audio, adds a pair if one was found and books the next, until the duration is over and
 * the result is stored, shown and saved. The running flag guards this path: a second start is
 * turned away and a tick that finds it cleared does nothing. The session's key is set and cleared
 * together with that flag, and the steps in between rely on it.
 */
#include "app/actions/vowel_calibration.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "app/actions/saving.h"
#include "app/actions/unreadable_fields.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"
#include "voice/formant.h"

VowelCalibrationSession vowel_calibration_session;

namespace {

constexpr const char* TITLE = "母音キャリブレーション";
constexpr int FIRST_TICK_MS = 150;

double wall_clock_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string name_text(VowelKey key) { return std::string(label_of(key)); }

// Needs at least one value, as an empty list would make mid - 1 wrap around. With an even count
// the two middle values are averaged: 300, 310, 330 and 900 give 320, so the stray 900 has little
// effect. The list is taken by value because sorting reorders it.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    return (values[mid - 1] + values[mid]) / 2.0;
}

void save_after_change(const char* failure) {
    try {
        save_settings(false);
    } catch (...) {
        // save_settings validates outside its own try blocks, so an exception from there can
        // arrive here. It ends in the log instead of leaving the Tk callback, and the changed
        // targets stay in memory.
        log_current_exception(failure);
    }
}

// The one vowel of the five that `key` names; "closed" and anything else give none.
std::optional<VowelKey> measurable_vowel(const std::string& key) {
    auto vowel = vowel_key_from_name(key);
    if (!vowel || *vowel == VowelKey::closed) return std::nullopt;
    return vowel;
}

// Measured on, every tick would find nothing and the end would ask for a
// louder voice: the field the analysis needs is named at once instead.
void stop_on_unreadable_setting(const tk::ReadError& error) {
    VowelCalibrationSession& session = vowel_calibration_session;
    // The name is copied before the key is cleared, as the messages below need it. The session is
    // closed before the box opens, so it no longer counts as a running measurement while the user
    // reads.
    const std::string name = name_text(session.key.value());
    session.running = false;
    session.key.reset();
    vowel_calibration_status_var.set("測定失敗");
    log_warning("「" + name + "」の母音キャリブレーションを中止: " + error.what());
    tk::show_error(TITLE, "「" + name + "」を測定できませんでした。\n\n" + failure_text(error));
}

}  // namespace

VowelCalibrationTick advance_vowel_calibration(VowelCalibrationSession& session, double now,
                                               std::optional<FormantTarget> pair) {
    const double elapsed = now - session.start_time;
    // Added before the end is tested, so a pair found by the last tick still counts.
    if (pair) session.samples.push_back(*pair);
    // Ticks rarely land exactly on the end; a late one shows 0.0 instead of a negative time.
    const double remaining = std::max(0.0, VOWEL_CALIBRATION_DURATION - elapsed);
    const std::string name = name_text(session.key.value());
    return {"「" + name + "ーー」を発音してください 残り " + formatted("%.1f", remaining) + "秒 (" +
                std::to_string(session.samples.size()) + "回取得)",
            elapsed >= VOWEL_CALIBRATION_DURATION};
}

std::optional<FormantTarget> vowel_calibration_result(const std::vector<FormantTarget>& samples) {
    if (samples.size() < VOWEL_CALIBRATION_MIN_SAMPLES) return std::nullopt;
    std::vector<double> f1s, f2s;
    for (const FormantTarget& pair : samples) {
        f1s.push_back(pair.f1);
        f2s.push_back(pair.f2);
    }
    // The two medians are taken separately, so the target need not be one of the captured pairs:
    // (300, 2000), (320, 2400) and (700, 2200) give (320, 2200).
    return FormantTarget{median(std::move(f1s)), median(std::move(f2s))};
}

std::string vowel_calibration_label_text(const CalibrationTargets& targets, VowelKey key) {
    auto it = std::find_if(targets.begin(), targets.end(), [key](const auto& entry) { return entry.first == key; });
    if (it == targets.end()) return "未登録";
    return "登録済み  F1 " + formatted("%.0f", it->second.f1) + "Hz / F2 " + formatted("%.0f", it->second.f2) + "Hz";
}

void start_vowel_calibration(const std::string& key) {
    const auto vowel = measurable_vowel(key);
    if (!vowel) return;
    VowelCalibrationSession& session = vowel_calibration_session;
    if (session.running) {
        tk::show_info(TITLE, "現在ほかの母音を測定中です。");
        return;
    }
    session.running = true;
    session.key = vowel;
    session.start_time = wall_clock_now();
    session.samples = {};
    session.microphone_was_lost = false;
    vowel_calibration_status_var.set("「" + name_text(*vowel) + "ーー」を2秒間発音してください");
    // No timer id is kept, unlike in the loudness calibration: a run ends inside a tick, which
    // then returns without booking another, so a new start meets no leftover step.
    tk::after(FIRST_TICK_MS, collect_vowel_calibration_sample);
}

void collect_vowel_calibration_sample() {
    VowelCalibrationSession& session = vowel_calibration_session;
    if (!session.running) return;
    // Read before the analysis, so the time that takes does not count towards this tick.
    const double now = wall_clock_now();
    const AudioBlock block = copy_latest_audio();
    // Before a loss is found the window holds the last sound for a while.
    if (microphone_is_lost()) session.microphone_was_lost = true;
    double setting = 0.0;
    try {
        setting = vowel_silence_threshold_var.get();
    } catch (const tk::ReadError& error) {
        stop_on_unreadable_setting(error);
        return;
    }
    std::optional<FormantTarget> pair;
    // The analysis works with 60 % of the silence setting, but never less than 0.001: a setting of
    // 0.01 gives 0.006, and a setting of 0 gives 0.001.
    const double threshold = std::max(0.001, 0.6 * setting);
    // When no formants are found the pair stays empty, yet the tick still counts down, so silence
    // cannot keep a run going.
    if (auto features = extract_formant_features(block.samples, block.samplerate, threshold))
        pair = FormantTarget{features->f1, features->f2};
    const VowelCalibrationTick tick = advance_vowel_calibration(session, now, pair);
    vowel_calibration_status_var.set(tick.status);
    if (tick.finished) {
        finish_vowel_calibration();
        return;
    }
    tk::after(VOWEL_CALIBRATION_TICK_MS, collect_vowel_calibration_sample);
}

void finish_vowel_calibration() {
    VowelCalibrationSession& session = vowel_calibration_session;
    const VowelKey key = session.key.value();
    // Key, samples and the loss flag are copied first, then the session is cleared, so the boxes
    // and the save below run with the measurement already closed.
    const std::vector<FormantTarget> captured = session.samples;
    const bool lost = session.microphone_was_lost;
    session.running = false;
    session.key.reset();
    const std::string name = name_text(key);
    // After a loss even a sufficient number of samples is thrown away, since some may repeat the
    // held last sound.
    const auto result = lost ? std::nullopt : vowel_calibration_result(captured);
    if (!result) {
        vowel_calibration_status_var.set("測定失敗");
        tk::show_warning(TITLE, "「" + name + "」を十分に測定できませんでした。\n\nマイクに向かって、普段の声量で「" +
                                    name + "ーー」と2秒ほど伸ばして発音してください。");
        return;
    }
    {
        // The lock covers only the change to the list. Refreshing the labels and writing the file
        // come after its release, so other threads are not kept waiting for the disk or a message
        // box.
        std::lock_guard lock(state_lock);
        auto it = std::find_if(vowel_calibration_targets.begin(), vowel_calibration_targets.end(),
                               [key](const auto& entry) { return entry.first == key; });
        // An existing entry is overwritten, so measuring a vowel again does not add a second one.
        if (it != vowel_calibration_targets.end()) it->second = *result;
        else vowel_calibration_targets.emplace_back(key, *result);
    }
    refresh_vowel_calibration_labels();
    vowel_calibration_status_var.set(name + " を登録しました");
    save_after_change("母音キャリブレーション保存失敗");
}

void clear_vowel_calibration() {
    // A measurement that finished after the reset would put a target back into the cleared list.
    if (vowel_calibration_session.running) {
        tk::show_info(TITLE, "測定終了後にリセットしてください。");
        return;
    }
    // With nothing registered there is no question to ask and nothing to save.
    if (vowel_calibration_targets.empty()) return;
    if (!tk::ask_yes_no(TITLE, "登録した5母音のキャリブレーションを解除して、標準の判定値に戻しますか？")) return;
    {
        std::lock_guard lock(state_lock);
        vowel_calibration_targets.clear();
    }
    refresh_vowel_calibration_labels();
    vowel_calibration_status_var.set("標準の判定値に戻しました");
    save_after_change("母音キャリブレーション解除保存失敗");
}

void refresh_vowel_calibration_labels() {
    // The first entry of VOWEL_KEYS has no label here, hence the shift by one: label 0 shows
    // VOWEL_KEYS[1]. The two arrays must keep that offset.
    for (std::size_t i = 0; i < vowel_calibration_label_vars.size(); ++i)
        vowel_calibration_label_vars[i].set(vowel_calibration_label_text(vowel_calibration_targets, VOWEL_KEYS[i + 1]));
}
