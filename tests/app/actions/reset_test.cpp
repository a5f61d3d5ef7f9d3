// Resetting on the real control window under Xvfb: what the question
// guards, the defaults everywhere, the save at the end and its boxes.
#include "app/actions/reset.h"

#include "app/actions/loudness_calibration.h"
#include "app/actions/saving.h"
#include "app/control_window_fixture.h"
#include "placement/background.h"
#include "placement/transform_editors.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The whole text is compared, so a change of wording in the reset has to be made here too.
const Box QUESTION{"question", "設定を初期化",
                   "すべての設定を初期状態に戻します。\n\nキャラクター画像、口画像、位置、OBS設定などもリセットされます。\n\n実行しますか？"};
const Box DONE{"info", "初期化完了", "設定を初期状態に戻しました。"};

// Sets the controls, the plain globals and the settings record away from their defaults, so that a
// value the reset forgets stands out.
class ResetTest : public ControlWindowTest {
protected:
    // A window far from the defaults: five rows with row 3 chosen, every
    // display on, targets calibrated, a blue background.
    void move_away_from_defaults() {
        // Four rows join the one the window starts with, which gives the five that the tests
        // count.
        for (int i = 0; i < 4; ++i) add_mouth_row("/r" + std::to_string(i) + ".png", 0.1, 0.2, 5, 6, 70);
        adjust_mouth_var.set("口画像 3");
        // The index counts from 0 and the label from 1, so "口画像 3" goes with 2.
        adjust_mouth_index = 2;
        calibration_target_var.set("口画像 3");
        character_path_var.set("/c.png");
        blink_render_mode_var.set("full");
        vowel_render_mode_var.set("full");
        vowel_mode_enabled_var.set(true);
        blink_min_interval_var.set(2.0);
        vowel_sensitivity_var.set(1.7);
        for (VowelKey key : VOWEL_KEYS) {
            vowel_path_vars[index_of(key)].set("/v.png");
            full_blink_vowel_transform_vars[index_of(key)].width.set(123);
            vowel_transform_vars[index_of(key)].y.set(-7);
        }
        full_vowel_adjust_key_var.set("o");
        vowel_adjust_mode_var.set(true);
        adjust_mode_var.set(true);
        // The flag is kept apart from the checkbox variable set just above; the reset has to clear
        // both, and both are checked.
        adjust_mode = true;
        manual_test_mode_var.set("a");
        obs_mode_var.set(true);
        vowel_calibration_targets = {{VowelKey::a, {1, 2}}, {VowelKey::i, {3, 4}}, {VowelKey::u, {5, 6}}};
        for (const tk::StringVar& label : vowel_calibration_label_vars) label.set("登録済み");
        vowel_calibration_status_var.set("あ 測定中");
        calibration_running = true;
        set_background_color({0, 0, 255}, "ブルー");
        // Changes to the record itself, not to a control. "from_elsewhere" is no default key, so
        // its presence later tells whether the old record was kept or replaced.
        settings["mouth_x"] = 40;
        settings["first_run_completed"] = true;
        settings["from_elsewhere"] = 1;
        // Comes last, since the changes above may raise the event; after this only the reset can.
        reload_event.clear();
    }
    json blank_row() const {
        return json::parse(R"([{"path": "", "min": 0.003, "max": 0.02, "x": 0, "y": -100, "width": 80}])");
    }
};

TEST_F(ResetTest, AnsweringNoChangesNothing) {
    move_away_from_defaults();
    // Two snapshots, as the controls and the stored record can differ: the first is built from the
    // window, the second is the record in memory.
    const json before = collect_current_settings_data();
    const SettingsData settings_before = settings;
    // The answer for the question box. The tests that leave it alone see the reset go ahead.
    yes_no = {"no"};
    reset_settings();
    EXPECT_EQ(boxes, (std::vector<Box>{QUESTION}));
    EXPECT_EQ(collect_current_settings_data(), before);
    EXPECT_EQ(settings, settings_before);
    EXPECT_TRUE(calibration_running);
    EXPECT_EQ(mouth_rows.size(), 5u);
    EXPECT_TRUE(new_records().empty());
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
}

TEST_F(ResetTest, EverythingReturnsToTheDefaultsAndIsSaved) {
    // Gives the chosen label a device number. The microphone is the one choice that outlives the
    // reset, so the expected record below is the defaults with mic_device 2 and a single blank
    // row.
    device_map = {{"2: USB マイク", 2}};
    mic_var.set("2: USB マイク");
    move_away_from_defaults();
    reset_settings();

    EXPECT_EQ(boxes, (std::vector<Box>{QUESTION, DONE}));
    json expected = default_settings();
    expected["mic_device"] = 2;
    expected["mouth_images"] = blank_row();
    EXPECT_EQ(collect_current_settings_data(), expected);
    // The file must equal the window's record, which shows that the save ran after the controls
    // were put back and not before.
    EXPECT_EQ(load_json_dict(SETTINGS_PATH), expected);
    // The save laid its record over the fresh defaults; older keys are gone.
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(status_var.get(), "設定を保存しました");
    EXPECT_EQ(mic_var.get(), "2: USB マイク");

    EXPECT_FALSE(calibration_running);
    EXPECT_TRUE(vowel_calibration_targets.empty());
    EXPECT_EQ(vowel_calibration_status_var.get(), "待機中");
    for (const tk::StringVar& label : vowel_calibration_label_vars) EXPECT_EQ(label.get(), "未登録");
    EXPECT_EQ(manual_test_mode_var.get(), "off");
    EXPECT_FALSE(adjust_mode_var.get());
    EXPECT_FALSE(adjust_mode);
    EXPECT_EQ(adjust_mouth_index, 0);
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(calibration_target_var.get(), "口画像 1");
    // Tk returns the values as a Tcl list; the braces are there because the only entry contains a
    // space.
    EXPECT_EQ(tk::call({adjust_mouth_combo, "cget", "-values"}), "{口画像 1}");
    EXPECT_EQ(adjust_status_var.get(), "OFF：通常の口パク表示です");
    EXPECT_EQ(tk::call({background_preview, "cget", "-background"}), "#00ff00");
    EXPECT_EQ((std::vector<long long>{mouth_x_var.get(), mouth_y_var.get(), mouth_width_var.get()}),
              (std::vector<long long>{0, -100, 80}));
    // Each editor shows its key's default transform, y upwards.
    EXPECT_EQ((std::vector<long long>{vowel_edit_x_var.get(), vowel_edit_y_var.get(), vowel_edit_width_var.get()}),
              (std::vector<long long>{0, 100, 80}));
    EXPECT_EQ(full_vowel_edit_width_var.get(), 400);
    EXPECT_EQ(full_blink_vowel_edit_width_var.get(), 400);

    EXPECT_TRUE(reload_event.is_set());
    // The shared state is read under its lock, which is held until the test ends.
    std::lock_guard lock(state_lock);
    EXPECT_FALSE(shared.vowel_mode_enabled);
    EXPECT_EQ(shared.vowel_sensitivity, 1.0);
    EXPECT_EQ(shared.vowel_render_mode, "parts");
    EXPECT_EQ(shared.background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(shared.mouth_images, (std::vector<MouthRowData>{{"", 0.003, 0.02, 0, -100, 80}}));

    const std::vector<std::string> records = new_records();
    ASSERT_FALSE(records.empty());
    // The closing record is the last one, after whatever the save logged.
    EXPECT_EQ(records.back(), "INFO | 設定初期化");
}

// No label is chosen, so there is no device number to keep and the file gets null, not 0, which
// would be a valid device.
TEST_F(ResetTest, WithNoMicrophoneChosenTheSavedDeviceIsNull) {
    reset_settings();
    EXPECT_TRUE(load_json_dict(SETTINGS_PATH)["mic_device"].is_null());
    EXPECT_FALSE(load_json_dict(SETTINGS_PATH)["first_run_completed"].get<bool>());
}

TEST_F(ResetTest, AFailedSaveStillEndsWithTheClosingBox) {
    move_away_from_defaults();
    // An older file with other content, to show below that a failed save leaves it byte for byte.
    write_text(SETTINGS_PATH, "{\"old\": true}");
    fs::create_directories(SETTINGS_TEMP_PATH);  // the atomic write cannot make its file
    reset_settings();

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], QUESTION);
    EXPECT_EQ(boxes[1].title, "保存できません");
    EXPECT_EQ(boxes[2], DONE);
    EXPECT_EQ(read_text(SETTINGS_PATH), "{\"old\": true}");
    // Plain defaults, without the blank row a good save would have added: the reset replaced the
    // record, but the failed save did not lay its own over it.
    EXPECT_EQ(settings, default_settings());
    EXPECT_EQ(character_path_var.get(), "");
    EXPECT_EQ(new_records().back(), "INFO | 設定初期化");
}

// The steps run in order and are not rolled back. What came before the failing repaint stays
// reset, while the rows, the record and the file after it are untouched.
TEST_F(ResetTest, AFailingStepEndsTheResetWithItsBoxAndSavesNothing) {
    move_away_from_defaults();
    tk::call({"destroy", background_preview});  // the swatch repaint fails
    reset_settings();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, "error");
    EXPECT_EQ(boxes[1].title, "初期化エラー");
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    EXPECT_NE(new_log().find("ERROR | 設定初期化失敗"), std::string::npos);
    // The line break matters: the failure record starts with the same words, so a search without
    // it would find that one.
    EXPECT_EQ(new_log().find("設定初期化\n"), std::string::npos);
    // Done before the failure and kept; the rows come after it.
    EXPECT_EQ(character_path_var.get(), "");
    // The colour value is already green, as it is set before the swatch is painted.
    EXPECT_EQ(current_background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(mouth_rows.size(), 5u);
    EXPECT_EQ(settings["from_elsewhere"], 1);
}

// Starts the measurement with the real button, so flag and label begin in step. The reset lowers
// only the flag and leaves the label at "測定を終了"; the next press must go by the flag and start
// anew.
TEST_F(ResetTest, ARunningLoudnessMeasurementStopsSamplingButKeepsItsLook) {
    tk::call({calibration_button, "invoke"});
    ASSERT_TRUE(calibration_running);
    const std::string measuring = tk::call({calibration_button, "cget", "-text"});
    reset_settings();
    EXPECT_FALSE(calibration_running);
    EXPECT_EQ(tk::call({calibration_button, "cget", "-text"}), measuring);
    EXPECT_EQ(measuring, "測定を終了");
    // A later press starts a new measurement.
    tk::call({calibration_button, "invoke"});
    EXPECT_TRUE(calibration_running);
}

}  // namespace
