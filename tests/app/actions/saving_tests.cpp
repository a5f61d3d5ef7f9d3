/*
 * Runs the checks, the record building and the file writing behind the save button on a Tcl
 * interpreter without a window. A test puts values into the control variables and mouth rows,
 * calls validate_settings, collect_current_settings_data or save_settings, and then compares the
 * boxes, files, log records and status line. A save goes through fixed stages: check the values,
 * build the record, back up the old file, write the new one, and only then update the settings in
 * memory. The failure tests stop it at one stage and check that the later ones left no trace. The
 * variables, rows and settings are globals, so the fixture resets them, and tests that loop over
 * cases set up again by hand.
 */
#include "app/actions/saving.h"
#include "state/control_vars.h"
#include "state/data_folder_fixture.h"
#include "state/default_settings_file.h"
#include "support/mouth_row.h"
#include "support/picture_writing.h"
#include "voice/capture.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A message box as the user would see it. The defaulted comparison covers all three texts, so a
// right message under a wrong icon still fails.
struct Box {
    std::string icon, title, message;
    bool operator==(const Box&) const = default;
};
// Lets GoogleTest print a mismatched box as readable text.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.icon << " [" << box.title << "] " << box.message;
}

// Writes the raw text an entry field would hold, past the typed set(). That is how "abc" or an
// empty string gets into a variable that is read as a number. The length of -1 makes Tcl read up
// to the terminating zero.
void set_text(const tk::Var& var, const std::string& text) { var.set_obj(Tcl_NewStringObj(text.data(), -1)); }

// The control-window variables on a plain Tcl interpreter, seeded from the
// defaults, with mouth rows made directly (no widgets) and every box answered.
class SavingTest : public SettingsFilesTest {
protected:
    // Also called by hand between cases, so it has to put back all that a case may change. The
    // interpreter must exist and the settings be filled before the control variables are created.
    void SetUp() override {
        SettingsFilesTest::SetUp();
        tk::init("app_tests", false);
        settings = default_settings();
        create_control_variables();
        // These globals outlive a test and feed collect_current_settings_data. Targets, colour or
        // devices left by another test would turn up in the next record.
        vowel_calibration_targets.clear();
        current_background_color = {0, 255, 0};
        device_map.clear();
        boxes.clear();
        // Each request is taken as a message box and answered with ok, since saving opens no other
        // kind of dialog here.
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            boxes.push_back({r.option("-icon"), r.option("-title"), r.option("-message")});
            return std::string("ok");
        });
        pictures = g_base / "pictures";
        fs::create_directories(pictures);
    }
    // The handler captures this fixture, so it is taken out before the fixture goes away. The rows
    // hold Tcl variables and have to be gone before the interpreter is shut down.
    void TearDown() override {
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }

public:
    // Creates the picture on first use, as JPEG for .jpg names and as PNG otherwise, and returns
    // its path. It is public because the case lambdas call it through a SavingTest reference, and
    // a test body, being in a derived class, may not reach a protected member that way.
    std::string picture(const std::string& name) {
        const fs::path path = pictures / name;
        if (!fs::exists(path)) write_picture(path, name.ends_with(".jpg") ? PictureKind::jpeg : PictureKind::png);
        return path.string();
    }

    std::vector<Box> boxes;
    fs::path pictures;
};

Box error_box(const std::string& title, const std::string& message) { return {"error", title, message}; }
Box settings_error(const std::string& message) { return error_box("設定エラー", message); }

// Each case starts from a valid window and breaks one thing, or two to pin which is reported
// first. One box at most is expected: the check stops at the first problem.
TEST_F(SavingTest, ValidationReportsTheFirstProblemInOrder) {
    // No case creates this file, so the path stays missing through all the set-ups.
    const std::string missing = (pictures / "moved.png").string();
    struct Case {
        const char* name;
        std::function<void(SavingTest&)> arrange;
        std::optional<Box> box;  // none: accepted
    };
    const Case cases[] = {
        {"plain values", [](SavingTest&) {}, std::nullopt},
        {"no rows at all", [](SavingTest&) { mouth_rows.clear(); }, std::nullopt},
        {"JPEG character and PNG row",
         [](SavingTest& t) {
             // The picture is made while the case is arranged, after the set-up of its round, so
             // it lies in the folder that round uses.
             set_text(character_path_var, t.picture("face.jpg"));
             set_text(mouth_rows[0]->path_var, t.picture("mouth.png"));
         },
         std::nullopt},
        {"moved character, broken row not looked at",
         [&](SavingTest&) {
             set_text(character_path_var, missing);
             // This bound is wrong as well, yet only the character's box is expected: a missing
             // character picture ends the check before any row is read.
             mouth_rows[0]->min_var.set(-1.0);
         },
         error_box("キャラクター画像エラー", "画像ファイルが見つかりません。\n移動または削除されていないか確認してください。")},
        {"JPEG row in parts mode",
         [](SavingTest& t) { set_text(mouth_rows[0]->path_var, t.picture("mouth.jpg")); },
         error_box("口画像 1 エラー", "口画像にはPNG画像を使用してください。")},
        {"JPEG row in full mode",
         [](SavingTest& t) {
             // With whole pictures in place of mouth parts, the JPEG refused in the case above is
             // accepted.
             set_text(mouth_render_mode_var, "full");
             set_text(mouth_rows[0]->path_var, t.picture("mouth.jpg"));
         },
         std::nullopt},
        {"lower bound 0 and upper bound 5", [](SavingTest&) { mouth_rows[0]->max_var.set(5.0); }, std::nullopt},
        {"lower bound below 0", [](SavingTest&) { mouth_rows[0]->min_var.set(-0.001); },
         settings_error("口画像 1 の下限は0以上にしてください。")},
        {"upper equals lower",
         [](SavingTest&) {
             // The upper bound must be strictly greater, so 0.01 and 0.01 is refused.
             mouth_rows[0]->min_var.set(0.01);
             mouth_rows[0]->max_var.set(0.01);
         },
         settings_error("口画像 1 の上限は下限より大きくしてください。")},
        {"empty upper bound", [](SavingTest&) { set_text(mouth_rows[0]->max_var, ""); },
         settings_error("口画像 1 の音量設定を確認してください。")},
        {"lower bound not a number", [](SavingTest&) { set_text(mouth_rows[0]->min_var, "abc"); },
         settings_error("口画像 1 の音量設定を確認してください。")},
        {"row 1 bounds before row 2 picture",
         [&](SavingTest&) {
             // Rows are checked one after the other, each completely. The bound of row 1, -1.0
             // against a lower 0.0, is reported before the missing picture of row 2.
             mouth_rows[0]->max_var.set(-1.0);
             add_bare_mouth_row(missing, 0.1, 0.2);
         },
         settings_error("口画像 1 の上限は下限より大きくしてください。")},
        {"second row numbered 2",
         [](SavingTest& t) { add_bare_mouth_row(t.picture("mouth.jpg"), 0.1, 0.2); },
         error_box("口画像 2 エラー", "口画像にはPNG画像を使用してください。")},
        {"blink 1.0 and 600.0",
         [](SavingTest&) {
             // Both ends of the allowed range are themselves allowed.
             blink_min_interval_var.set(1.0);
             blink_max_interval_var.set(600.0);
         },
         std::nullopt},
        {"blink 5 and 5",
         [](SavingTest&) {
             // Unlike the bounds of a row, the two blink times may be equal.
             blink_min_interval_var.set(5.0);
             blink_max_interval_var.set(5.0);
         },
         std::nullopt},
        {"shortest blink 0.5", [](SavingTest&) { blink_min_interval_var.set(0.5); },
         settings_error("瞬き間隔は1秒～600秒（10分）の範囲で設定してください。")},
        {"longest blink 600.5", [](SavingTest&) { blink_max_interval_var.set(600.5); },
         settings_error("瞬き間隔は1秒～600秒（10分）の範囲で設定してください。")},
        {"blink 10 and 5",
         [](SavingTest&) {
             blink_min_interval_var.set(10.0);
             blink_max_interval_var.set(5.0);
         },
         settings_error("瞬きの最長時間は最短時間以上にしてください。")},
        {"blink 700 and 5: range before order",
         [](SavingTest&) {
             // 700 is over the limit and also above the longest time of 5. The range message wins,
             // so the range is tested before the order.
             blink_min_interval_var.set(700.0);
             blink_max_interval_var.set(5.0);
         },
         settings_error("瞬き間隔は1秒～600秒（10分）の範囲で設定してください。")},
        {"longest blink not a number", [](SavingTest&) { set_text(blink_max_interval_var, "seven"); },
         settings_error("瞬き間隔には数字を入力してください。")},
        {"shortest blink empty", [](SavingTest&) { set_text(blink_min_interval_var, ""); },
         settings_error("瞬き間隔には数字を入力してください。")},
    };
    for (const Case& c : cases) {
        // A full restart for each case, the first included, so that no variable, row or box is
        // carried over.
        TearDown();
        SetUp();
        // Row 1 is valid as it stands, with 0.0 as the lowest lower bound allowed. A case
        // therefore fails only through what it arranges.
        add_bare_mouth_row("", 0.0, 0.001);
        c.arrange(*this);
        // The result and the box go together: true without a box, false with exactly one.
        EXPECT_EQ(validate_settings(), !c.box) << c.name;
        if (c.box)
            EXPECT_EQ(boxes, std::vector<Box>{*c.box}) << c.name;
        else
            EXPECT_TRUE(boxes.empty()) << c.name;
        // Refusing a value is not logged; records come from the save itself.
        EXPECT_TRUE(new_records().empty()) << c.name;
    }
}

const Box SAVED_BOX{"info", "保存完了", "設定を保存しました。"};

TEST_F(SavingTest, FromTheDefaultsWritesTheStandardDump) {
    // The sum is written out on purpose. In doubles it is not 0.013 but 0.013000000000000001, and
    // the file must carry those digits so that reading it gives the same number back.
    add_bare_mouth_row("", 0.003, 0.003 + 0.01);
    ASSERT_TRUE(save_settings());
    // The expected file is the stored default dump with its empty row list swapped for one row.
    // Everything else, key order and indentation included, must match byte for byte.
    std::string expected = DEFAULTS_FILE;
    const std::string empty_rows = "\"mouth_images\": [],";
    expected.replace(expected.find(empty_rows), empty_rows.size(),
                     "\"mouth_images\": [\n"
                     "    {\n"
                     "      \"path\": \"\",\n"
                     "      \"min\": 0.003,\n"
                     "      \"max\": 0.013000000000000001,\n"
                     "      \"x\": 0,\n"
                     "      \"y\": -100,\n"
                     "      \"width\": 80\n"
                     "    }\n"
                     "  ],");
    EXPECT_EQ(read_text(SETTINGS_PATH), expected);
    EXPECT_EQ(json::parse(read_text(SETTINGS_PATH)), collect_current_settings_data());
}

TEST_F(SavingTest, FirstAndSecondSaveKeepThePreviousFileAsBackup) {
    add_bare_mouth_row("", 0.0, 0.1);
    // A key that the record does not know. It stays in the settings in memory, because a save
    // merges its record into them, but it must not reach the file.
    settings["mouth_path"] = "legacy.png";
    ASSERT_TRUE(save_settings());
    // There was no earlier file, so there is nothing to back up.
    EXPECT_FALSE(fs::exists(SETTINGS_BACKUP_PATH));
    EXPECT_EQ(new_records(), std::vector<std::string>{"INFO | 設定保存"});
    EXPECT_EQ(boxes, std::vector<Box>{SAVED_BOX});
    EXPECT_EQ(status_var.get(), "設定を保存しました");
    EXPECT_EQ(settings["mouth_path"], "legacy.png");
    EXPECT_FALSE(json::parse(read_text(SETTINGS_PATH)).contains("mouth_path"));
    const std::string first = read_text(SETTINGS_PATH);

    // Someone edits settings.json by hand: the backup is its object rewritten,
    // extra keys and order kept.
    write_text(SETTINGS_PATH, "{\"zeta\":1,\r\n \"vowel_sensitivity\":2.50, \"名\":\"\\u540d\"}");
    // Records so far; the slice below starts here and shows only what the second save logged.
    const auto offset = new_records().size();
    vowel_sensitivity_var.set(1.5);
    ASSERT_TRUE(save_settings(false));
    EXPECT_EQ(read_text(SETTINGS_BACKUP_PATH), "{\n  \"zeta\": 1,\n  \"vowel_sensitivity\": 2.5,\n  \"名\": \"名\"\n}");
    const auto records = new_records();
    EXPECT_EQ(std::vector<std::string>(records.begin() + offset, records.end()),
              (std::vector<std::string>{"INFO | 旧設定を自動バックアップ", "INFO | 設定保存"}));
    EXPECT_EQ(settings["vowel_sensitivity"], 1.5);
    EXPECT_EQ(boxes.size(), 1u);  // no second information box

    // A third save backs up the second one.
    const std::string second = read_text(SETTINGS_PATH);
    // Makes the backup check below mean something: were both saves alike, it could not tell which
    // of them was kept.
    EXPECT_NE(second, first);
    ASSERT_TRUE(save_settings(false));
    EXPECT_EQ(read_text(SETTINGS_BACKUP_PATH), second);
    // The temporary files are gone once both writes are done.
    EXPECT_FALSE(fs::exists(SETTINGS_TEMP_PATH));
    EXPECT_FALSE(fs::exists(SETTINGS_BACKUP_TEMP_PATH));
}

// The save goes on, and the backup it could not make is told in place of
// "保存完了", whether or not the caller asked for that box.
TEST_F(SavingTest, ASettingsFileThatCannotBeKeptNeverReplacesTheBackupAndIsTold) {
    add_bare_mouth_row("", 0.0, 0.1);
    // Old settings files that cannot be turned into a backup, for different reasons: the wrong
    // kind of JSON, text that does not parse, nesting that is too deep, and a result that is too
    // large.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;  // the end of the box's text; empty: the JSON reader's own words
    };
    const Case cases[] = {
        {"a list", "[]", "JSONの内容が設定データではありません。"},
        {"broken JSON", "{\"a\": ", ""},
        {"bytes that are not UTF-8", "{\"a\": \"\xff\"}", ""},
        {"20,000 levels deep", deeply_nested(20000), "JSONの入れ子が深すぎます（512段まで）。"},
        {"lists that unfold past the bound once indented", "{\"a\": " + unfolding_lists(2000, 200) + "}",
         "ファイルが大きすぎて書き込めません（8 MBまで）: <backup>"},
    };
    const std::string told = "設定は保存しましたが、ひとつ前の設定をsettings_backup.jsonに残せませんでした。\n\n";
    for (const Case& c : cases) {
        for (const bool show_message : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (show_message ? ", with the box" : ""));
            // Only the base set-up, so the interpreter, the variables and the row stay while the
            // folder and the log are prepared again. The boxes belong to the derived fixture and
            // are therefore cleared separately.
            SettingsFilesTest::SetUp();
            boxes.clear();
            // An older, good backup. It must come through unchanged, since losing it would leave
            // no usable earlier copy.
            write_text(SETTINGS_BACKUP_PATH, "{\"earlier\": true}");
            write_text(SETTINGS_PATH, c.bytes);
            EXPECT_TRUE(save_settings(show_message));
            EXPECT_EQ(read_text(SETTINGS_BACKUP_PATH), "{\"earlier\": true}");
            EXPECT_EQ(json::parse(read_text(SETTINGS_PATH)), collect_current_settings_data());
            EXPECT_FALSE(fs::exists(SETTINGS_BACKUP_TEMP_PATH));
            // The backup is tried before the write, and its failure does not stop the write.
            EXPECT_EQ(new_records(),
                      (std::vector<std::string>{"ERROR | 旧設定バックアップを作成できませんでした", "INFO | 設定保存"}));
            EXPECT_EQ(status_var.get(), "設定を保存しました");
            // One box for both values of show_message: the warning takes the place of the closing
            // box and also appears when that box was not asked for.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, "warning");
            EXPECT_EQ(boxes[0].title, "旧設定をバックアップできません");
            // An ASSERT, because substr below throws if the message is shorter than this opening.
            ASSERT_TRUE(boxes[0].message.starts_with(told)) << boxes[0].message;
            std::string reason = c.reason;
            // The full path is known only at run time, so it is put in for the eight characters of
            // the marker.
            if (const auto at = reason.find("<backup>"); at != std::string::npos)
                reason.replace(at, 8, SETTINGS_BACKUP_PATH.string());
            // The JSON reader's wording is not pinned; it is enough that some reason follows the
            // opening.
            if (reason.empty()) {
                EXPECT_GT(boxes[0].message.size(), told.size());
            } else {
                EXPECT_EQ(boxes[0].message.substr(told.size()), reason);
            }
        }
    }
}

TEST_F(SavingTest, AFailedWriteKeepsEverythingAndLoadFindsThePreviousCopy) {
    add_bare_mouth_row("", 0.0, 0.1);
    ASSERT_TRUE(save_settings(false));
    const std::string good = read_text(SETTINGS_PATH);
    status_var.set("準備完了");
    // A folder where the temporary file should go makes the write fail, while the backup, which
    // has its own temporary file, still succeeds.
    fs::create_directories(SETTINGS_TEMP_PATH);
    vowel_sensitivity_var.set(2.5);
    boxes.clear();
    const auto offset = new_records().size();

    EXPECT_FALSE(save_settings(false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, "error");
    EXPECT_EQ(boxes[0].title, "保存できません");
    EXPECT_TRUE(boxes[0].message.starts_with("設定を保存できませんでした。\n\n")) << boxes[0].message;
    EXPECT_GT(boxes[0].message.size(), std::string("設定を保存できませんでした。\n\n").size());
    EXPECT_EQ(read_text(SETTINGS_PATH), good);
    // The changed 2.5 stays in the control only. The settings in memory are updated after a good
    // write, so they still agree with the file.
    EXPECT_EQ(settings["vowel_sensitivity"], 1.0);
    EXPECT_EQ(status_var.get(), "準備完了");
    const auto records = new_records();
    EXPECT_EQ(std::vector<std::string>(records.begin() + offset, records.end()),
              (std::vector<std::string>{"INFO | 旧設定を自動バックアップ", "ERROR | 設定保存失敗"}));
    // The backup was made before the write failed, so it now equals the current file.
    EXPECT_EQ(read_text(SETTINGS_BACKUP_PATH), good);

    // A failed save must not show at the next start: the good file loads without a warning.
    const LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.data["vowel_sensitivity"], 1.0);
    EXPECT_FALSE(loaded.warning);
}

// Passes validation, as the silence threshold is not checked there, and then fails while the
// record is built. "inf" and an empty field are turned down just like a word.
TEST_F(SavingTest, ARecordThatCannotBeBuiltIsReportedAndNothingIsWritten) {
    add_bare_mouth_row("", 0.0, 0.1);
    for (const char* text : {"abc", "inf", ""}) {
        SettingsFilesTest::SetUp();
        write_text(SETTINGS_PATH, "{\"vowel_sensitivity\": 4.0}");
        boxes.clear();
        set_text(vowel_silence_threshold_var, text);
        // Called directly it throws; save_settings turns the same error into a box and a false
        // result.
        EXPECT_THROW(collect_current_settings_data(), tk::ReadError) << text;
        EXPECT_FALSE(save_settings()) << text;
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_EQ(boxes[0].title, "保存できません") << text;
        // The field as the window labels it; the toolkit's text only in the log.
        EXPECT_EQ(boxes[0].message, "設定を保存できませんでした。\n\n"
                                    "「無音判定」の「この音量未満は口閉じ」の値を読み取れません: 数値を入力してください。");
        EXPECT_NE(new_log().find("expected floating-point number but got \"" + std::string(text) +
                                 "\" in vowel_silence_threshold_var"),
                  std::string::npos)
            << new_log();
        EXPECT_EQ(read_text(SETTINGS_PATH), "{\"vowel_sensitivity\": 4.0}") << text;
        // No backup either: the record is built before the old file is touched, unlike in a failed
        // write, where the backup is already made.
        EXPECT_FALSE(fs::exists(SETTINGS_BACKUP_PATH)) << text;
        EXPECT_EQ(new_records(), std::vector<std::string>{"ERROR | 設定保存失敗"}) << text;
        EXPECT_EQ(status_var.get(), "準備完了") << text;
    }
}

// The lower bound 0.5 is above the upper 0.1. The error box appears although show_message is
// false, as that flag only governs the closing box.
TEST_F(SavingTest, ARefusedValueSavesNothing) {
    add_bare_mouth_row("", 0.5, 0.1);
    EXPECT_FALSE(save_settings(false));
    EXPECT_EQ(boxes, std::vector<Box>{settings_error("口画像 1 の上限は下限より大きくしてください。")});
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    EXPECT_TRUE(new_records().empty());
    EXPECT_EQ(status_var.get(), "準備完了");
}

TEST_F(SavingTest, TheRecordConvertsEachSourceAsItsKindSays) {
    add_bare_mouth_row("a.png", 0.25, 0.5);
    // A string where a flag is expected: this key is copied from the settings as it is, without
    // conversion, since it has no control.
    settings["first_run_completed"] = "kept as stored";
    device_map = {{"0: Built-in", 0}, {"2: USB マイク", 2}};
    set_text(mic_var, "2: USB マイク");
    // Whole-number fields drop the fraction towards zero, so 3.7 gives 3 and -3.7 gives -3, where
    // rounding down would give -4.
    set_text(mouth_x_var, "3.7");
    set_text(mouth_y_var, "-3.7");
    // Spaces are ignored and the leading zero does not mean octal: the result is 10, not 8.
    set_text(mouth_width_var, " 010 ");
    // A decimal field stays a decimal: "4" is written as 4.0.
    set_text(blink_min_interval_var, "4");
    vowel_path_vars[index_of(VowelKey::a)].set("あ.png");
    full_blink_vowel_transform_vars[index_of(VowelKey::o)].y.set(-12);
    // Given with i before a, and the record must keep that order, not sort by key.
    vowel_calibration_targets = {{VowelKey::i, {300.0, 2300.5}}, {VowelKey::a, {800.0, 1200.0}}};
    current_background_color = {1, 2, 3};

    const SettingsData record = collect_current_settings_data();
    ASSERT_EQ(record.size(), 36u);
    auto key = default_settings().begin();
    for (auto it = record.begin(); it != record.end(); ++it, ++key) EXPECT_EQ(it.key(), key.key());
    EXPECT_EQ(record["first_run_completed"], "kept as stored");
    EXPECT_EQ(record["mic_device"], 2);
    EXPECT_EQ(record["mouth_x"], 3);
    EXPECT_EQ(record["mouth_y"], -3);
    EXPECT_EQ(record["mouth_width"], 10);
    EXPECT_EQ(dump_json(record["blink_min_interval"]), "4.0");
    EXPECT_EQ(record["vowel_paths"]["a"], "あ.png");
    EXPECT_EQ(record["full_blink_vowel_transforms"]["o"].dump(), R"({"x":0,"y":-12,"width":400})");
    EXPECT_EQ(dump_json(record["vowel_calibration_targets"]),
              "{\n  \"i\": [\n    300.0,\n    2300.5\n  ],\n  \"a\": [\n    800.0,\n    1200.0\n  ]\n}");
    EXPECT_EQ(record["background_color"].dump(), "[1,2,3]");
    EXPECT_EQ(record["mouth_images"].dump(),
              R"([{"path":"a.png","min":0.25,"max":0.5,"x":0,"y":-100,"width":80}])");

    // A label that is not in the device map, such as an unplugged microphone, is saved as null and
    // raises no error.
    set_text(mic_var, "9: gone");
    EXPECT_EQ(collect_current_settings_data()["mic_device"], nullptr);
    // Without a stored value the flag falls back to false, so the record still has the key.
    settings.erase("first_run_completed");
    EXPECT_EQ(collect_current_settings_data()["first_run_completed"], false);
}

}  // namespace
