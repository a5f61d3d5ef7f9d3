// Backup export and restore on the real control window under Xvfb, with the
// file dialogs and boxes answered by the test.
#include "app/actions/backup.h"

#include "app/actions/saving.h"
#include "app/control_window_fixture.h"
#include "state/presets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class BackupTest : public ControlWindowTest {
protected:
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const Box& box : boxes)
            if (box.kind != "tk_getOpenFile" && box.kind != "tk_getSaveFile") out.push_back(box.title);
        return out;
    }
    fs::path chosen() const { return g_base / "選んだ {a b}.json"; }
};

TEST_F(BackupTest, ExportWritesTheWindowsValuesAndEveryPreset) {
    write_text(PRESETS_PATH, R"({"朝": {"obs_mode": true}, "[exec x]": 5})");
    character_path_var.set("/unsaved edit.png");
    file_answer = chosen().string();
    export_backup();

    ASSERT_FALSE(requests.empty());
    const tk::DialogRequest& dialog = requests[0];
    EXPECT_EQ(dialog.kind, "tk_getSaveFile");
    EXPECT_EQ(dialog.option("-title"), "設定バックアップを保存");
    EXPECT_EQ(dialog.option("-initialfile"), "Talvenor_backup.json");
    EXPECT_EQ(dialog.option("-defaultextension"), ".json");
    const std::vector<std::string> types = tk::split_list(dialog.option("-filetypes"));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(tk::split_list(types[0]), (std::vector<std::string>{"JSON", "*.[jJ][sS][oO][nN]"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップ完了"}));
    EXPECT_EQ(boxes.back().message, "設定をバックアップしました。");

    const std::string text = read_text(chosen());
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"TalvenorBackup\",\n  \"version\": \"1.0.0 TEST19\",\n  \"settings\": {"))
        << text;
    const json file = json::parse(text);
    EXPECT_EQ(file["settings"], collect_current_settings_data());
    EXPECT_EQ(file["settings"]["character_path"], "/unsaved edit.png");
    EXPECT_EQ(file["presets"], json::parse(R"({"朝": {"obs_mode": true}, "[exec x]": 5})"));
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
}

TEST_F(BackupTest, ExportWithoutPresetsReplacesAnExistingFile) {
    write_text(chosen(), "old content that is longer than nothing");
    file_answer = chosen().string();
    export_backup();
    EXPECT_EQ(json::parse(read_text(chosen()))["presets"], json::object());
    EXPECT_EQ(std::distance(fs::directory_iterator(g_base), fs::directory_iterator()), 3) << "no temporary file left";
}

TEST_F(BackupTest, AFailedWriteLeavesThePreviousFileWholeAndTells) {
    const std::string previous = R"({"format": "TalvenorBackup", "settings": {"keep": "me"}})";
    write_text(chosen(), previous);
    const fs::path temporary = chosen().string() + ".tmp";
    fs::create_directories(temporary);
    file_answer = chosen().string();
    export_backup();
    EXPECT_EQ(read_text(chosen()), previous);
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
    EXPECT_NE(new_log().find("ERROR | バックアップ保存失敗"), std::string::npos);
    fs::remove(temporary);

    // The same folder in place of the chosen file: the rename fails last.
    fs::remove(chosen());
    fs::create_directories(chosen());
    boxes.clear();
    export_backup();
    EXPECT_TRUE(fs::is_empty(chosen()));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
    fs::remove(chosen());
}

// The user picked a link: the file it names is replaced in its own folder
// and keeps its permission bits, and every link stays as it was.
TEST_F(BackupTest, ExportOverALinkWritesTheFileItNamesAndKeepsItsBits) {
    const fs::path dir = g_base / "links";
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    const auto fresh = static_cast<fs::perms>(0666 & ~umask_now);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in `dir`, the link's text
        const char* file;                                         // what the chain names, in `dir`
        std::optional<fs::perms> mode;                            // the file's bits; none: no file yet
    };
    const Case cases[] = {
        {"an absolute link to a private backup", {{"chosen.json", (dir / "kept" / "backup.json").string()}},
         "kept/backup.json", fs::perms(0600)},
        {"a relative link through another", {{"chosen.json", "hop.json"}, {"hop.json", "kept/backup.json"}},
         "kept/backup.json", fs::perms(0640)},
        {"a link to a file not made yet", {{"chosen.json", "kept/new.json"}}, "kept/new.json", std::nullopt},
        {"a private file", {}, "chosen.json", fs::perms(0600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "kept");
        for (const auto& [name, text] : c.links) fs::create_symlink(text, dir / name);
        const fs::path file = dir / c.file;
        if (c.mode) {
            write_text(file, "old backup");
            fs::permissions(file, *c.mode);
        }
        // A temporary file beside the link could not be made.
        if (!c.links.empty()) fs::create_directories(dir / "chosen.json.tmp");
        boxes.clear();
        file_answer = (dir / "chosen.json").string();
        export_backup();

        EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップ完了"})) << boxes.back().message;
        EXPECT_TRUE(read_text(file).starts_with("{\n  \"format\": \"TalvenorBackup\",")) << read_text(file);
        EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()),
                  static_cast<unsigned>(c.mode.value_or(fresh)));
        for (const auto& [name, text] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            EXPECT_EQ(fs::read_symlink(dir / name), text) << name;
        }
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    }

    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink("b.json", dir / "chosen.json");
    fs::create_symlink("chosen.json", dir / "b.json");
    boxes.clear();
    export_backup();
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
    EXPECT_NE(boxes.back().message.find(std::strerror(ELOOP)), std::string::npos) << boxes.back().message;
    EXPECT_EQ(fs::read_symlink(dir / "chosen.json"), "b.json");
    EXPECT_EQ(fs::read_symlink(dir / "b.json"), "chosen.json");
    fs::remove_all(dir);
}

TEST_F(BackupTest, ACancelledExportWritesNothing) {
    file_answer = "";
    export_backup();
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(g_base), fs::directory_iterator()), 2);  // appdata, home
}

TEST_F(BackupTest, AValueThatCannotBeReadWritesNoFile) {
    blink_min_interval_var.set_obj(tk::to_obj("abc"));
    file_answer = chosen().string();
    export_backup();
    EXPECT_FALSE(fs::exists(chosen()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
    EXPECT_NE(new_log().find("ERROR | バックアップ保存失敗"), std::string::npos);
}

struct RestoreCase {
    const char* name;
    std::string file;                 // the chosen file's bytes
    std::vector<std::string> titles;  // boxes shown, in order
    const char* presets_after;        // nullptr: presets.json untouched
    bool saved;                       // settings.json written
    bool applied;                     // the file's blink_min_interval reached the window
    int refreshed;                    // callback calls
};

const char* const INITIAL_PRESETS = R"({"old": {}})";
const std::string SETTINGS = R"({"blink_min_interval": 4.0, "character_path": ""})";

class RestoreTest : public BackupTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, AppliesReplacesSavesAndTells) {
    const RestoreCase& c = GetParam();
    write_text(PRESETS_PATH, INITIAL_PRESETS);
    write_text(chosen(), c.file);
    file_answer = chosen().string();
    int refreshed = 0;
    import_backup([&] { ++refreshed; });

    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].kind, "tk_getOpenFile");
    EXPECT_EQ(requests[0].option("-title"), "設定バックアップを復元");
    EXPECT_EQ(titles(), c.titles);
    EXPECT_EQ(read_text(PRESETS_PATH), c.presets_after ? c.presets_after : INITIAL_PRESETS);
    EXPECT_EQ(fs::exists(SETTINGS_PATH), c.saved);
    EXPECT_EQ(blink_min_interval_var.get() == 4.0, c.applied);
    EXPECT_EQ(refreshed, c.refreshed);
    const bool failed = !c.titles.empty() && c.titles.back() == "復元できません";
    EXPECT_EQ(new_log().find("ERROR | バックアップ復元失敗") != std::string::npos, failed);
    if (c.titles == std::vector<std::string>{"復元完了"}) {
        EXPECT_EQ(boxes.back().message, "設定を復元しました。");
    }
}

const std::string REFUSED = "設定データの形式が正しくありません。";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"Backup", R"({"format": "TalvenorBackup", "version": "1.0.0 TEST19", "settings": )" + SETTINGS +
                                  R"(, "presets": {"朝": {"obs_mode": true}}})",
                    {"復元完了"}, "{\n  \"朝\": {\n    \"obs_mode\": true\n  }\n}", true, true, 1},
        RestoreCase{"EmptyPresetsEmptyTheFile", R"({"settings": )" + SETTINGS + R"(, "presets": {}})", {"復元完了"},
                    "{}", true, true, 1},
        RestoreCase{"OtherFormatAndVersion",
                    R"({"format": "Else", "version": "0.1", "settings": )" + SETTINGS + R"(, "presets": {}})",
                    {"復元完了"}, "{}", true, true, 1},
        RestoreCase{"BareSettings", SETTINGS, {"復元完了"}, nullptr, true, true, 1},
        RestoreCase{"NoPresets", R"({"settings": )" + SETTINGS + "}", {"復元完了"}, nullptr, true, true, 1},
        RestoreCase{"PresetsAList", R"({"settings": )" + SETTINGS + R"(, "presets": []})", {"復元完了"}, nullptr, true,
                    true, 1},
        RestoreCase{"AList", "[]", {"復元できません"}, nullptr, false, false, 0},
        RestoreCase{"NullSettings", R"({"settings": null, "presets": {}})", {"復元できません"}, nullptr, false, false,
                    0},
        RestoreCase{"NotJson", "{settings", {"復元できません"}, nullptr, false, false, 0},
        RestoreCase{"BeyondTheBound", json_beyond_bound(), {"復元できません"}, nullptr, false, false, 0},
        RestoreCase{"DeepInSettings", R"({"settings": )" + deeply_nested(100000) + R"(, "presets": {}})",
                    {"復元できません"}, nullptr, false, false, 0},
        RestoreCase{"DeepInPresets", R"({"settings": )" + SETTINGS + R"(, "presets": {"朝": )" +
                                         deeply_nested(100000) + "}}",
                    {"復元できません"}, nullptr, false, false, 0},
        RestoreCase{"MissingPicture",
                    R"({"settings": {"blink_min_interval": 4.0, "character_path": "/nowhere/キャラ.png"},
                        "presets": {}})",
                    {"キャラクター画像エラー", "復元完了"}, "{}", false, true, 1},
        RestoreCase{"ApplyFailsPartWay",
                    R"({"settings": {"blink_min_interval": 4.0, "background_color": [0]}, "presets": {}})",
                    {"設定を読み込めません"}, "{}", true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupTest, ARefusedShapeSaysSoAndChangesNothing) {
    write_text(chosen(), "[]");
    file_answer = chosen().string();
    character_path_var.set("/kept.png");
    import_backup();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (Box{"error", "復元できません", REFUSED}));
    EXPECT_EQ(character_path_var.get(), "/kept.png");
}

TEST_F(BackupTest, APipeChosenAsTheFileIsRefusedAtOnce) {
    write_text(PRESETS_PATH, INITIAL_PRESETS);
    ASSERT_EQ(::mkfifo(chosen().c_str(), 0600), 0);  // no writer: a blocking open never returns
    file_answer = chosen().string();
    character_path_var.set("/kept.png");
    import_backup();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "復元できません");
    EXPECT_NE(boxes[1].message.find(": not a regular file"), std::string::npos) << boxes[1].message;
    EXPECT_EQ(character_path_var.get(), "/kept.png");
    EXPECT_EQ(read_text(PRESETS_PATH), INITIAL_PRESETS);
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    fs::remove(chosen());
}

TEST_F(BackupTest, AFailedPresetsWriteLeavesTheValuesAppliedButUnsaved) {
    write_text(PRESETS_PATH, INITIAL_PRESETS);
    write_text(chosen(), R"({"settings": )" + SETTINGS + R"(, "presets": {"朝": {}}})");
    fs::create_directories(DATA_DIR / "presets.tmp");
    file_answer = chosen().string();
    int refreshed = 0;
    import_backup([&] { ++refreshed; });
    EXPECT_EQ(titles(), (std::vector<std::string>{"復元できません"}));
    EXPECT_EQ(blink_min_interval_var.get(), 4.0);
    EXPECT_EQ(read_text(PRESETS_PATH), INITIAL_PRESETS);
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    EXPECT_EQ(refreshed, 0);
}

TEST_F(BackupTest, ACancelledRestoreReadsNothing) {
    file_answer = "";
    import_backup();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(new_records().empty());
}

TEST_F(BackupTest, ARestoreWithoutCallbackStillEndsInASave) {
    write_text(chosen(), SETTINGS);
    file_answer = chosen().string();
    import_backup();
    EXPECT_EQ(titles(), (std::vector<std::string>{"復元完了"}));
    EXPECT_EQ(load_json_dict(SETTINGS_PATH)["blink_min_interval"], 4.0);
    EXPECT_EQ(status_var.get(), "設定を保存しました");
}

}  // namespace
