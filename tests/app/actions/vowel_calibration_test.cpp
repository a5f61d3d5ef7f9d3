/*
 * Exercises the vowel calibration in three layers: pure steps on made-up times, the operations on
 * a real control window with canned audio, and whole measurements through a virtual microphone. A
 * measurement gathers formant pairs tick by tick in the global session, and the finish turns them
 * into a median pair that goes to the targets, the label and the settings file. The window tests
 * steer this through shared globals: the newest audio block, the session, the targets and the Tk
 * variables. Dialogs are answered by a handler and recorded, so a test reads the outcome from the
 * boxes, the status texts and the saved file.
 */
#include "app/actions/vowel_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/tabs/vowel_calibration_group.h"
#include "app/tabs/vowel_groups.h"
#include "app/window.h"
#include "harness/harness.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/files.h"
#include "tk/tk.h"
#include "voice/capture.h"
#include "voice/formant.h"
#include "voice/vowel.h"
#include "voice/vowel_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Pairs = std::vector<FormantTarget>;

// ---- the pure steps, on a fake clock ---------------------------------------

constexpr double START = 1766300000.0;  // a wall-clock reading, seconds

TEST(VowelCalibrationTicks, CountdownCountAndTheTickThatEnds) {
    // The session is passed to each tick and collects the pairs, so the bracketed count in a
    // status covers the ticks before it as well.
    VowelCalibrationSession session{true, VowelKey::a, START, {}};
    struct Tick {
        double elapsed;
        bool found;
        const char* status;
        bool finished;
    };
    // The rows depend on their order: they share one session, so the counts run 1, 1, 2, 3, 4. The
    // second row stays at 1 because it brings no pair.
    const Tick ticks[] = {
        {0.25, true, "「あーー」を発音してください 残り 1.8秒 (1回取得)", false},  // 1.75: tie to even
        {0.375, false, "「あーー」を発音してください 残り 1.6秒 (1回取得)", false},  // failed analysis skipped
        {1.96, true, "「あーー」を発音してください 残り 0.0秒 (2回取得)", false},  // 0.04 left
        {2.0, true, "「あーー」を発音してください 残り 0.0秒 (3回取得)", true},    // exactly at the end
        {2.5, true, "「あーー」を発音してください 残り 0.0秒 (4回取得)", true},    // never negative
    };
    for (const Tick& t : ticks) {
        // The elapsed time is mixed into F1 so that a stored pair shows which tick brought it: the
        // last row gives 700 + 2.5 = 702.5, checked after the loop.
        const auto pair = t.found ? std::optional(FormantTarget{700.0 + t.elapsed, 1100.0}) : std::nullopt;
        const VowelCalibrationTick result = advance_vowel_calibration(session, START + t.elapsed, pair);
        EXPECT_EQ(result.status, t.status) << t.elapsed;
        EXPECT_EQ(result.finished, t.finished) << t.elapsed;
    }
    EXPECT_EQ(session.samples.back(), (FormantTarget{702.5, 1100.0})) << "the ending tick's pair is kept";
    // A finished result is only a report to the caller; the step leaves the running flag alone.
    EXPECT_TRUE(session.running) << "only the finish ends the measurement";

    // A new session drops the four pairs gathered above, so the count is back at 0, and the prompt
    // follows the new key.
    session = {true, VowelKey::o, START, {}};
    EXPECT_EQ(advance_vowel_calibration(session, START + 1.0, std::nullopt).status,
              "「おーー」を発音してください 残り 1.0秒 (0回取得)");
}

TEST(VowelCalibrationTicks, ChainWithoutWorkTakesTwentyTwoTicks) {
    // 150 ms to the first tick, 90 ms after each: the 22nd tick, at 2.04 s,
    // is the first at or beyond 2.0 s.
    VowelCalibrationSession session{true, VowelKey::u, START, {}};
    int ticks = 0;
    bool finished = false;
    // The limit of 100 keeps the test from hanging if a tick never reports the end.
    while (!finished && ticks < 100) {
        // The count is raised after its use, so the first tick falls at 0.15 s and the 21st at
        // 1.95 s, still short of the end.
        const double now = START + 0.15 + 0.09 * ticks++;
        finished = advance_vowel_calibration(session, now, FormantTarget{350.0, 1200.0}).finished;
    }
    EXPECT_EQ(ticks, 22);
    // One pair per tick, the ending tick's included.
    EXPECT_EQ(session.samples.size(), 22u);
}

// Fewer than eight pairs give no result. From eight on, F1 and F2 are each reduced to their own
// median, so a stray pair hardly moves the outcome.
TEST(VowelCalibrationResult, MediansOfEnoughPairs) {
    struct Case {
        const char* what;
        Pairs samples;
        std::optional<FormantTarget> result;
    };
    // Zips two lists into pairs. The second list must be at least as long as the first, whose
    // length sets the loop.
    const auto pairs = [](std::vector<double> f1s, std::vector<double> f2s) {
        Pairs out;
        for (std::size_t i = 0; i < f1s.size(); ++i) out.push_back({f1s[i], f2s[i]});
        return out;
    };
    // For the eight pairs, sorted F1 has 530 and 550 in the middle, giving 540, and F2 has 900 and
    // 910, giving 905. In the nine, the last pair (900, 800) is far off: a mean would lift F1 to
    // about 398, while the median stays at 340.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"seven", Pairs(7, {500.0, 900.0}), std::nullopt},
        {"eight, even count averages the middle two",
         pairs({570, 500, 530, 580, 510, 560, 520, 550}, {900, 900, 900, 900, 910, 910, 910, 910}),
         FormantTarget{540.0, 905.0}},
        {"nine, odd count takes the middle; F1 and F2 apart",
         pairs({300, 310, 320, 330, 340, 350, 360, 370, 900}, {2800, 2700, 2600, 2500, 2400, 2300, 2200, 2100, 800}),
         FormantTarget{340.0, 2400.0}},
    };
    for (const Case& c : cases) EXPECT_EQ(vowel_calibration_result(c.samples), c.result) << c.what;
}

TEST(VowelCalibrationLabels, RegisteredPairsInWholeHertz) {
    // The entries are deliberately not in vowel order: the label is found by key, not by position.
    // A vowel without an entry gets the unregistered text.
    const CalibrationTargets targets = {{VowelKey::e, {812.4, 995.6}}, {VowelKey::a, {812.5, 813.5}}};
    EXPECT_EQ(vowel_calibration_label_text(targets, VowelKey::e), "登録済み  F1 812Hz / F2 996Hz");
    EXPECT_EQ(vowel_calibration_label_text(targets, VowelKey::a), "登録済み  F1 812Hz / F2 814Hz");  // ties to even
    EXPECT_EQ(vowel_calibration_label_text(targets, VowelKey::i), "未登録");
}

// ---- the operations on a real control window -------------------------------

harness::Harness& servers(bool pulse = false) {
    // Built on the first call and kept for the rest of the process, so the pulse argument counts
    // only on that call; later calls return the same harness whatever they pass.
    static auto h = std::make_unique<harness::Harness>(harness::Options{.pulse = pulse});
    return *h;
}

std::vector<float> tones(double f1, double f2) {
    std::vector<float> block(2048);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = double(i) / 44100.0;
        block[i] = float(0.3 * std::sin(2 * std::numbers::pi * f1 * t) + 0.2 * std::sin(2 * std::numbers::pi * f2 * t));
    }
    return block;
}

void set_newest_block(std::vector<float> block) {
    // The samples and their rate change under one lock, so a reader holding the same lock cannot
    // see a new block with an old rate.
    std::lock_guard lock(audio_sample_lock);
    latest_audio_samples = std::move(block);
    latest_audio_samplerate = 44100.0;
}

// Builds the control window anew for each test and records what the user would see. Tests drive
// the calibration functions directly and then compare the recorded dialogs and status texts.
class VowelCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void start(bool pulse) {
        // This comes before the calls of servers() without an argument, which would otherwise
        // create the harness without the sound server.
        servers(pulse);
        const fs::path appdata = servers().make_dir("appdata");
        ::setenv("APPDATA", appdata.c_str(), 1);
        // Must precede the logging setup, which is handed DATA_DIR, and comes after APPDATA points
        // into the test's own folder.
        setup_data_folder(servers().temp_dir());
        ASSERT_TRUE(setup_logging({DATA_DIR, servers().temp_dir(), std::nullopt, "Talvenor", "test"}));
        tk::init("voice_tests", true);
        settings = default_settings();
        create_control_variables();
        build_header_and_notebook();
        // The session is a global that outlives a test, so one left running by an earlier test
        // would make the next start refuse.
        vowel_calibration_session = {};
        // Records each write as it happens, repeated texts included, which is how a test can count
        // ticks. It is attached after the window is built, so only later writes are caught.
        vowel_calibration_status_var.trace_write([this] { statuses.push_back(vowel_calibration_status_var.get()); });
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            // The answer is read when the box opens, so a test can change it between two calls.
            // Boxes of other types get "ok".
            return r.option("-type") == "yesno" ? answer : std::string("ok");
        });
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it is removed before the fixture goes
        // away.
        tk::set_dialog_handler({});
        tk::shutdown();
    }

    // Every text the status line shows until the measurement ends.
    std::vector<std::string> measure(const std::string& key) {
        // Cleared before the start so that the first text is the prompt. The dialogs are not
        // cleared here; a test that measures repeatedly does that itself when it counts them.
        statuses.clear();
        start_vowel_calibration(key);
        // The ticks need the event loop, which runs here until the session ends; 5000 ms leaves
        // ample room for the two seconds. EXPECT is used because a fatal ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(tk::run_until([] { return !vowel_calibration_session.running; }, 5000));
        return statuses;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const tk::StringVar& var : vowel_calibration_label_vars) out.push_back(var.get());
        return out;
    }
    // Reads the file rather than the globals, so it proves what was written. The ordered JSON type
    // keeps the keys in file order, and comparisons notice that order.
    Json saved_targets() const { return Json::parse(read_text(SETTINGS_PATH))["vowel_calibration_targets"]; }
    void box_was(std::size_t index, const char* icon, const std::string& message) const {
        // Guards the indexing below. A failure here leaves only this helper; the calling test goes
        // on.
        ASSERT_GT(dialogs.size(), index);
        EXPECT_EQ(dialogs[index].option("-icon"), icon);
        EXPECT_EQ(dialogs[index].option("-title"), "母音キャリブレーション");
        EXPECT_EQ(dialogs[index].option("-message"), message);
    }

    std::vector<tk::DialogRequest> dialogs;
    std::vector<std::string> statuses;
    std::string answer = "yes";
};

TEST_F(VowelCalibrationTest, StartsOnlyForTheFiveVowelsAndRefusesWhileRunning) {
    // An unknown key is ignored without a box or a status change. "closed" is a vowel key but not
    // one of the five that can be measured, and "A" shows that case matters.
    for (const char* key : {"closed", "x", "", "A"}) start_vowel_calibration(key);
    EXPECT_FALSE(vowel_calibration_session.running);
    EXPECT_EQ(vowel_calibration_status_var.get(), "待機中");

    start_vowel_calibration("a");
    // A copy, so that the refused calls below can be shown to have left the running measurement's
    // start time untouched.
    const VowelCalibrationSession started = vowel_calibration_session;
    EXPECT_TRUE(started.running);
    EXPECT_EQ(started.key, VowelKey::a);
    EXPECT_EQ(vowel_calibration_status_var.get(), "「あーー」を2秒間発音してください");

    start_vowel_calibration("i");
    // Even the vowel being measured is refused, rather than restarted.
    start_vowel_calibration("a");
    clear_vowel_calibration();
    ASSERT_EQ(dialogs.size(), 3u);
    box_was(0, "info", "現在ほかの母音を測定中です。");
    box_was(1, "info", "現在ほかの母音を測定中です。");
    box_was(2, "info", "測定終了後にリセットしてください。");
    EXPECT_EQ(vowel_calibration_session.key, VowelKey::a);
    EXPECT_EQ(vowel_calibration_session.start_time, started.start_time);
}

TEST_F(VowelCalibrationTest, SilenceFailsAndKeepsTheEarlierPair) {
    vowel_calibration_targets = {{VowelKey::a, {700.0, 1100.0}}};
    set_newest_block(std::vector<float>(2048, 0.0f));
    const auto shown = measure("a");
    // At least the prompt, one tick and the result, so the second-last text read below is a tick.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_LE(shown.size(), 2u + 22u) << "the prompt, at most 22 ticks, the result";
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) EXPECT_TRUE(shown[i].ends_with("(0回取得)")) << shown[i];
    EXPECT_EQ(shown[shown.size() - 2], "「あーー」を発音してください 残り 0.0秒 (0回取得)");
    EXPECT_EQ(shown.back(), "測定失敗");
    ASSERT_EQ(dialogs.size(), 1u);
    box_was(0, "warning",
            "「あ」を十分に測定できませんでした。\n\nマイクに向かって、普段の声量で「あーー」と2秒ほど伸ばして発音してください。");
    EXPECT_EQ(vowel_calibration_targets, (CalibrationTargets{{VowelKey::a, {700.0, 1100.0}}}));
    EXPECT_FALSE(fs::exists(SETTINGS_PATH)) << "a failed measurement saves nothing";
    // The finish empties the session, key included, on failure too.
    EXPECT_EQ(vowel_calibration_session.key, std::nullopt);
}

// A clear vowel is heard, but the analysis needs the setting: the box names
// the field rather than asking for a louder voice.
TEST_F(VowelCalibrationTest, AnUnreadableSilenceSettingEndsTheMeasurementNamingIt) {
    set_newest_block(tones(500.0, 900.0));
    vowel_calibration_targets = {{VowelKey::o, {1.0, 2.0}}};
    for (const char* typed : {"", ".", "0.0.1"}) {  // half-typed in the spin box
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        dialogs.clear();
        // Puts the raw text into the Tcl variable, since a typed set takes a number and could not
        // hold a half-typed one.
        vowel_silence_threshold_var.set_obj(Tcl_NewStringObj(typed, -1));
        // Only the prompt and the failure appear: the measurement stops without a countdown text
        // instead of running its two seconds.
        EXPECT_EQ(measure("o"), (std::vector<std::string>{"「おーー」を2秒間発音してください", "測定失敗"}));
        EXPECT_FALSE(vowel_calibration_session.running);
        ASSERT_EQ(dialogs.size(), 1u);
        box_was(0, "error",
                "「お」を測定できませんでした。\n\n「無音判定」の「この音量未満は口閉じ」の値を読み取れません: "
                "数値を入力してください。");
        EXPECT_EQ(vowel_calibration_targets, (CalibrationTargets{{VowelKey::o, {1.0, 2.0}}}));
        EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    }
    vowel_silence_threshold_var.set(0.008);
    EXPECT_EQ(measure("o").back(), "お を登録しました") << "a new measurement can start";
}

TEST_F(VowelCalibrationTest, ASteadyVowelRegistersInPlaceAndSaves) {
    vowel_calibration_targets = {{VowelKey::o, {1.0, 2.0}}, {VowelKey::a, {700.0, 1100.0}}};
    const std::vector<float> block = tones(500.0, 900.0);
    // 0.0048 is 0.6 of 0.008, the lowered silence level at which a measurement listens. The same
    // block is analysed at each tick, so the median must equal this single result exactly.
    const auto expected = extract_formant_features(block, 44100.0, 0.0048);
    ASSERT_TRUE(expected);
    set_newest_block(block);

    const auto shown = measure("o");
    EXPECT_EQ(shown.back(), "お を登録しました");
    EXPECT_TRUE(dialogs.empty());
    const FormantTarget pair{expected->f1, expected->f2};
    EXPECT_EQ(vowel_calibration_targets, (CalibrationTargets{{VowelKey::o, pair}, {VowelKey::a, {700.0, 1100.0}}}))
        << "measured again, the vowel keeps its place and gets the new pair";
    // Labels are in the order a, i, u, e, o, so index 4 is お although its target comes first in
    // the list.
    EXPECT_EQ(labels()[4], vowel_calibration_label_text(vowel_calibration_targets, VowelKey::o));
    EXPECT_EQ(saved_targets(), Json::parse(R"({"o": [)" + Json(pair.f1).dump() + ", " + Json(pair.f2).dump() +
                                           R"(], "a": [700.0, 1100.0]})"));
    EXPECT_EQ(status_var.get(), "設定を保存しました");
}

// The measurement hears a block down to 0.6 of the silence setting.
TEST_F(VowelCalibrationTest, TheSilenceSettingCountsAtSixTenths) {
    const std::vector<float> block = tones(500.0, 900.0);
    const double level = mean_removed_rms(block);
    set_newest_block(block);
    struct Case {
        double setting;
        const char* result;
    };
    // The settings straddle the factor. With level / 0.55 the limit is 0.6 / 0.55, about 1.09
    // times the level, so the block counts as silence; with level / 0.65 it is about 0.92 times,
    // so it is heard.
    for (const Case c : {Case{level / 0.55, "測定失敗"}, Case{level / 0.65, "お を登録しました"}}) {
        vowel_silence_threshold_var.set(c.setting);
        EXPECT_EQ(measure("o").back(), c.result) << "setting " << c.setting << " for a block at " << level;
    }
}

TEST_F(VowelCalibrationTest, FinishNeedsEightPairs) {
    struct Case {
        std::size_t pairs;
        bool registers;
    };
    // The failing case goes first, because the settings file written by the other one would stay
    // and spoil the check that nothing was saved.
    for (const Case c : {Case{7, false}, Case{8, true}}) {
        dialogs.clear();
        // The session is filled by hand and finished directly, which needs no audio and no
        // waiting.
        vowel_calibration_session = {true, VowelKey::e, START, Pairs(c.pairs, {500.0, 1900.0})};
        finish_vowel_calibration();
        EXPECT_FALSE(vowel_calibration_session.running);
        EXPECT_EQ(dialogs.size(), c.registers ? 0u : 1u) << c.pairs;
        EXPECT_EQ(vowel_calibration_status_var.get(), c.registers ? "え を登録しました" : "測定失敗");
        EXPECT_EQ(fs::exists(SETTINGS_PATH), c.registers) << c.pairs;
    }
    EXPECT_EQ(labels()[3], "登録済み  F1 500Hz / F2 1900Hz");
    EXPECT_EQ(saved_targets(), Json::parse(R"({"e": [500.0, 1900.0]})"));
}

TEST_F(VowelCalibrationTest, AFailedSaveKeepsTheRegistration) {
    fs::create_directories(SETTINGS_TEMP_PATH);  // the atomic write cannot open its temporary file
    vowel_calibration_session = {true, VowelKey::i, START, Pairs(8, {300.0, 2300.0})};
    finish_vowel_calibration();
    // The one box is about saving. The registration itself stays in memory and is still reported
    // as done.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].option("-title"), "保存できません");
    EXPECT_EQ(vowel_calibration_targets, (CalibrationTargets{{VowelKey::i, {300.0, 2300.0}}}));
    EXPECT_EQ(vowel_calibration_status_var.get(), "い を登録しました");
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
}

TEST_F(VowelCalibrationTest, ClearAsksFirstThenEmptiesAndSaves) {
    vowel_calibration_status_var.set("お を登録しました");
    clear_vowel_calibration();
    EXPECT_TRUE(dialogs.empty()) << "nothing registered: no question";
    EXPECT_EQ(vowel_calibration_status_var.get(), "お を登録しました");

    vowel_calibration_targets = {{VowelKey::a, {800.0, 1200.0}}, {VowelKey::u, {350.0, 1200.0}}};
    // The targets were assigned directly, so the labels have to be brought up to date by hand.
    refresh_vowel_calibration_labels();
    answer = "no";
    clear_vowel_calibration();
    ASSERT_EQ(dialogs.size(), 1u);
    box_was(0, "question", "登録した5母音のキャリブレーションを解除して、標準の判定値に戻しますか？");
    EXPECT_EQ(vowel_calibration_targets.size(), 2u);
    EXPECT_EQ(labels()[0], "登録済み  F1 800Hz / F2 1200Hz");
    EXPECT_FALSE(fs::exists(SETTINGS_PATH)) << "a declined clear saves nothing";

    answer = "yes";
    clear_vowel_calibration();
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(vowel_calibration_targets.empty());
    EXPECT_EQ(labels(), std::vector<std::string>(5, "未登録"));
    EXPECT_EQ(vowel_calibration_status_var.get(), "標準の判定値に戻しました");
    // An empty object is saved, not a missing entry, which would read as null and fail here.
    EXPECT_EQ(saved_targets(), Json::object());
}

TEST_F(VowelCalibrationTest, GroupFollowsTheVowelSwitchAndShowsRestoredPairs) {
    // Set before the frame is built, as restored settings would be; the labels must show the pairs
    // from the start. 2299.5 is a tie and rounds to the even 2300.
    vowel_calibration_targets = {{VowelKey::i, {300.4, 2299.5}}};
    build_vowel_mode_frame();
    build_vowel_calibration_frame();
    const std::string& f = vowel_calibration_frame;
    EXPECT_EQ(tk::split_list(tk::call({"pack", "slaves", vowel_tab})),
              (std::vector<std::string>{vowel_mode_frame, f}));
    EXPECT_EQ(tk::call({f, "cget", "-text"}), "5母音キャリブレーション");
    EXPECT_EQ(tk::call({"pack", "info", f}), "-in " + vowel_tab + " -anchor center -expand 0 -fill x -ipadx 0 "
                                                                  "-ipady 0 -padx 12 -pady 6 -side top");
    EXPECT_EQ(labels(), (std::vector<std::string>{"未登録", "登録済み  F1 300Hz / F2 2300Hz", "未登録", "未登録",
                                                  "未登録"}));

    // Row 2 is い: its kana, its button and its label.
    const auto at = [&](int row, int column) {
        // Asks Tk which widget sits in a cell, so the test relies on the layout the user sees and
        // not on widget names.
        return tk::call({"grid", "slaves", f, "-row", row, "-column", column});
    };
    EXPECT_EQ(tk::call({at(2, 0), "cget", "-text"}), "い");
    EXPECT_EQ(tk::call({at(2, 1), "cget", "-text"}), "い を測定");
    EXPECT_EQ(tk::call({at(2, 2), "cget", "-text"}), "登録済み  F1 300Hz / F2 2300Hz");
    EXPECT_EQ(tk::call({at(6, 0), "cget", "-text"}), "待機中");
    EXPECT_EQ(tk::call({"grid", "columnconfigure", f, 2, "-weight"}), "1");

    tk::call({at(2, 1), "invoke"});
    EXPECT_EQ(vowel_calibration_session.key, VowelKey::i);
    // Row 7 holds the reset button. Pressed during the measurement started just above, it brings
    // the refusal and so shows that both buttons are wired.
    tk::call({at(7, 0), "invoke"});
    ASSERT_EQ(dialogs.size(), 1u);
    box_was(0, "info", "測定終了後にリセットしてください。");
}

// A spoken vowel through the virtual microphone, measured as the user would.
class VowelCalibrationMicrophoneTest : public VowelCalibrationTest {
protected:
    void SetUp() override { start(true); }
};

TEST_F(VowelCalibrationMicrophoneTest, RegistersTheFiveSpokenVowels) {
    // espeak-ng's Japanese vowels, each held for over a second: checked
    // offline first. Its う is rounded (F2 near 860 Hz), which the default
    // targets call お; the calibration is there for such a voice.
    std::vector<std::pair<VowelKey, fs::path>> fixtures;
    std::vector<std::vector<float>> recordings;
    for (VowelKey vowel : FIVE_VOWELS) {
        fixtures.emplace_back(vowel, make_vowel_wav(servers(), vowel));
        recordings.push_back(wav_samples(servers(), fixtures.back().second));
        // The voiced time is the whole length less the seconds judged as a closed mouth.
        const double voiced = recordings.back().size() / 44100.0 -
                              seconds_estimated_as(recordings.back(), VowelKey::closed);
        EXPECT_GT(voiced, 1.0) << name_of(vowel);
        if (vowel != VowelKey::u) {
            EXPECT_GT(seconds_estimated_as(recordings.back(), vowel), 1.0) << name_of(vowel);
        }
    }

    initialize_portaudio();
    const auto devices = get_input_devices();
    ASSERT_FALSE(devices.empty());
    // A marker block that capture would not produce; once it has been replaced, real audio is
    // arriving.
    set_newest_block({42.0f});
    start_microphone(devices[0].index);
    ASSERT_TRUE(tk::run_until(
        [] {
            std::lock_guard lock(audio_sample_lock);
            return latest_audio_samples != std::vector<float>{42.0f};
        },
        10000))
        << "capture starts";

    for (const auto& [vowel, wav] : fixtures) {
        harness::Process player = servers().play_wav_async(wav);
        // Waits for the player to be heard so that the two seconds do not begin in silence. A
        // timeout is not checked here; it would show in the result below.
        tk::run_until([] { return volume > 0.01; }, 3000);
        const auto shown = measure(std::string(name_of(vowel)));
        // Stopped before the next vowel is played, so that two recordings do not overlap.
        player.stop();
        EXPECT_EQ(shown.back(), std::string(label_of(vowel)) + " を登録しました") << shown[shown.size() - 2];
    }
    stop_microphone();
    terminate_portaudio();

    ASSERT_EQ(vowel_calibration_targets.size(), 5u);
    VowelTargets calibrated = VOWEL_FORMANT_TARGETS;
    for (auto& [vowel, target] : calibrated) {
        // The lookup is dereferenced unchecked. That relies on the size check above: a repeated
        // vowel replaces its own entry, so five entries mean all five vowels are there.
        target = std::find_if(vowel_calibration_targets.begin(), vowel_calibration_targets.end(),
                              [&](const auto& entry) { return entry.first == vowel; })
                     ->second;
        EXPECT_EQ(saved_targets()[std::string(name_of(vowel))], Json::array({target.f1, target.f2}));
    }
    // The registered pairs tell every recording apart, う from お included.
    for (std::size_t v = 0; v < FIVE_VOWELS.size(); ++v)
        EXPECT_GT(seconds_estimated_as(recordings[v], FIVE_VOWELS[v], calibrated), 1.0) << name_of(FIVE_VOWELS[v]);
}

// The sound server stops answering a second into the measurement: the last
// window would be measured again until the loss is found, so the
// measurement fails however many pairs it has.
TEST_F(VowelCalibrationMicrophoneTest, ALossDuringTheMeasurementFailsIt) {
    const fs::path wav = servers().temp_dir() / "a.wav";
    write_wav(servers(), synthetic_vowel(VowelKey::a, 6.0), wav);
    initialize_portaudio();
    const auto devices = get_input_devices();
    ASSERT_FALSE(devices.empty());
    start_microphone(devices[0].index);
    harness::Process player = servers().play_wav_async(wav);
    ASSERT_TRUE(tk::run_until([] { return volume > 0.01; }, 10000)) << "capture starts";

    // The meter's tick, which finds the loss.
    const auto watched = [](bool (*done)(), int ms) {
        // Polls the microphone watch before each look at the condition, so a loss can be noticed
        // while the event loop runs.
        return tk::run_until(
            [done] {
                watch_microphone();
                return done();
            },
            ms);
    };
    start_vowel_calibration("a");
    // The condition is never true, so this simply lets one second pass. Ticks at 150 ms and then
    // at least 90 ms apart allow up to ten pairs by then, so a count of eight alone might have
    // passed.
    watched([] { return false; }, 1000);
    // SIGSTOP freezes the server without ending it, so it falls silent and can be resumed later.
    kill(servers().pulse_pid(), SIGSTOP);
    EXPECT_TRUE(watched([] { return !vowel_calibration_session.running; }, 5000));
    // Resumed before the checks, since a failed ASSERT would leave the test with the server still
    // frozen.
    kill(servers().pulse_pid(), SIGCONT);
    EXPECT_EQ(vowel_calibration_status_var.get(), "測定失敗");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].option("-icon"), "warning");
    EXPECT_TRUE(vowel_calibration_targets.empty());
    player.stop();

    // Once the sound is back, the next measurement is not failed by the old loss.
    player = servers().play_wav_async(wav);
    // Waits for sound and for the loss to be cleared; the volume alone could be a reading from
    // before the loss.
    ASSERT_TRUE(watched([] { return volume > 0.01 && !microphone_is_lost(); }, 10000));
    start_vowel_calibration("a");
    EXPECT_TRUE(watched([] { return !vowel_calibration_session.running; }, 10000));
    EXPECT_EQ(vowel_calibration_status_var.get(), "あ を登録しました");
    // Still the one box from the failed measurement, so the second one ended without a warning.
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(vowel_calibration_targets.size(), 1u);
    player.stop();
    stop_microphone();
    terminate_portaudio();
}

}  // namespace
