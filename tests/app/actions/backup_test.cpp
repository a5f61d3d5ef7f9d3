// Backup export and restore on the real control window under Xvfb, with the
// file dialogs and boxes answered by the test.
#include "app/actions/backup.h"

#include "app/actions/saving.h"
#include "app/control_window_fixture.h"
#include "state/presets.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The files a test chooses live in a folder of its own, made empty for it.
class BackupTest : public ControlWindowTest {
protected:
    void SetUp() override {
        ControlWindowTest::SetUp();
        // mkdtemp writes the real name over the six X's in the buffer it is given, so the pattern
        // has to be a writable string, and it is a usable path only after the call.
        std::string pattern = (g_base / "chosen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder = pattern;
    }
    void TearDown() override {
        fs::remove_all(folder);
        ControlWindowTest::TearDown();
    }
    // The boxes record holds the file dialogs as well as the message boxes. Dropping the dialogs
    // here lets a test compare just what the user was told, which is why tests that look at boxes
    // directly find the file dialog at index 0 and the message at index 1.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const Box& box : boxes)
            if (box.kind != "tk_getOpenFile" && box.kind != "tk_getSaveFile") out.push_back(box.title);
        return out;
    }
    // Spaces and braces are special in Tcl lists and the rest is outside ASCII, so a path that is
    // quoted or encoded wrongly on its way through a dialog does not come back as the same file.
    fs::path chosen() const { return folder / "選んだ {a b}.json"; }
    // The names in the test's folder, sorted.
    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order; sorting makes the exact
        // comparisons in the tests repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

// Callers append the path of the file that grew too large: the chosen file on an export,
// presets.json on a restore.
const std::string TOO_LARGE = "ファイルが大きすぎて書き込めません（8 MBまで）: ";

TEST_F(BackupTest, ExportWritesTheWindowsValuesAndEveryPreset) {
    // One preset is a number instead of an object, and one key looks like a Tcl command
    // substitution. Both have to reach the backup exactly as they stand, neither dropped nor
    // evaluated.
    write_text(PRESETS_PATH, R"({"朝": {"obs_mode": true}, "[exec x]": 5})");
    // This value exists only in the window's variable. Finding it in the backup shows that the
    // export reads the window and not a stored settings.json.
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
    // Each letter is given in both cases, so the filter also matches names such as BACKUP.JSON.
    EXPECT_EQ(tk::split_list(types[0]), (std::vector<std::string>{"JSON", "*.[jJ][sS][oO][nN]"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップ完了"}));
    EXPECT_EQ(boxes.back().message, "設定をバックアップしました。");

    const std::string text = read_text(chosen());
    // The raw text is compared because parsing would hide the two-space indent. This pins the
    // order of the leading keys as well.
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"TalvenorBackup\",\n  \"version\": \"1.0.0 TEST19\",\n  \"settings\": {"))
        << text;
    const json file = json::parse(text);
    // The values are collected again after the export, so equality also requires that exporting
    // left the window's values alone.
    EXPECT_EQ(file["settings"], collect_current_settings_data());
    EXPECT_EQ(file["settings"]["character_path"], "/unsaved edit.png");
    EXPECT_EQ(file["presets"], json::parse(R"({"朝": {"obs_mode": true}, "[exec x]": 5})"));
    // An export must not save the settings as a side effect.
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
}

TEST_F(BackupTest, ExportWithoutPresetsReplacesAnExistingFileAndNothingBesideIt) {
    write_text(chosen(), "old content that is longer than nothing");
    // The user's own files where a temporary file could be named.
    const std::string users = "the user's own file";
    write_text(chosen().string() + ".tmp", users);
    fs::create_directories(chosen().string() + ".tmp.d");
    file_answer = chosen().string();
    export_backup();
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップ完了"}));
    // The parser rejects anything after the closing brace, so a successful parse also shows that
    // no tail of the old content was left behind.
    EXPECT_EQ(json::parse(read_text(chosen()))["presets"], json::object());
    EXPECT_EQ(read_text(chosen().string() + ".tmp"), users);
    // The full listing is compared, so a leftover under any name fails the test. Each name here is
    // a prefix of the next, which is why they sort in this order.
    EXPECT_EQ(beside(), (std::vector<std::string>{chosen().filename().string(), chosen().filename().string() + ".tmp",
                                                  chosen().filename().string() + ".tmp.d"}))
        << "no temporary file left";
}

// Each failure is told, names the chosen file, and leaves whatever stood
// there as it was and nothing beside it.
TEST_F(BackupTest, AFailedWriteLeavesThePreviousFileWholeAndTells) {
    // The content is a readable backup, so a failed export that truncated or partly rewrote it
    // would cost the user something real.
    const std::string previous = R"({"format": "TalvenorBackup", "settings": {"keep": "me"}})";
    const std::string not_regular = ": not a regular file";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> place;  // puts what stands at the chosen name
        std::string told;                             // the box's text, with <chosen> for the path
        fs::file_type stands;                         // what is there afterwards
    };
    const Case cases[] = {
        {"presets the program wrote near the bound",
         [&](const fs::path& at) {
             // As the program writes them: readable, until the backup indents them once more.
             PresetsFile presets = json::object();
             // In presets.json these presets stay within 8 << 20 = 8388608 bytes. In the backup
             // they sit one object deeper, so each of their lines is two spaces longer, and over
             // 2890 presets that passes the bound.
             for (int i = 0; i < 2890; ++i) presets["プリセット " + std::to_string(i)] = default_settings();
             save_presets_file(presets);
             // These two checks guard the premise of the case: the file must still be readable by
             // the program, or the export would fail for a different reason than the one under
             // test.
             ASSERT_LE(fs::file_size(PRESETS_PATH), 8u << 20);
             ASSERT_EQ(load_presets_file().size(), 2890u);
             write_text(at, previous);
         },
         TOO_LARGE + "<chosen>", fs::file_type::regular},
        {"presets of lists that unfold past the bound",
         [&](const fs::path& at) {
             // The expected message is about writing and names the chosen file, so these presets
             // have to pass the read and fail only once they are laid out for the backup.
             write_text(PRESETS_PATH, R"({"深": )" + unfolding_lists(2000, 200) + "}");
             write_text(at, previous);
         },
         TOO_LARGE + "<chosen>", fs::file_type::regular},
        {"presets nested to the last level a read takes",
         [&](const fs::path& at) {
             // The backup holds the presets under a key of its own top-level object, one level
             // deeper than in presets.json. What a read just accepts therefore goes past the 512
             // levels a write allows.
             write_text(PRESETS_PATH, deeply_nested(511));
             write_text(at, previous);
         },
         "JSONの入れ子が深すぎて書き込めません（512段まで）: <chosen>", fs::file_type::regular},
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "cannot write <chosen>" + not_regular,
         fs::file_type::directory},
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "cannot write <chosen>" + not_regular, fs::file_type::fifo},
        {"a device",
         [](const fs::path& at) { ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0); },
         "cannot write <chosen>" + not_regular, fs::file_type::character},
        {"a socket",
         [](const fs::path& at) {
             // Binding creates the socket's entry in the file system, and closing the descriptor
             // does not remove it, so a socket still stands at the chosen name when the export
             // runs.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The structure was zeroed and the copy stops one byte short of the array, so the
             // path stays null-terminated even when it is cut.
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "cannot write <chosen>" + not_regular, fs::file_type::socket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and without presets.json, so neither the entry nor
        // the huge presets of the case before can decide the result.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove(PRESETS_PATH);
        // Short: a socket's name has room for about a hundred bytes.
        const fs::path at = folder / "b.json";
        c.place(at);
        boxes.clear();
        // Moving the offset to the log's present end makes new_log() cover this case alone;
        // otherwise the first case's error line would satisfy all the later ones.
        log_offset = fs::file_size(LOG_PATH);
        file_answer = at.string();
        export_backup();

        EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
        std::string told = c.told;
        // The placeholder is 8 characters long. Every expected text must contain it, since replace
        // throws when find returns npos.
        told.replace(told.find("<chosen>"), 8, at.string());
        EXPECT_EQ(boxes.back().message, told);
        EXPECT_NE(new_log().find("ERROR | バックアップ保存失敗"), std::string::npos);
        // The entry's own type is asked for without opening it, so a pipe or device that had been
        // replaced by a regular file would show here.
        EXPECT_EQ(fs::symlink_status(at).type(), c.stands);
        // Only regular files and folders are looked into. Reading the pipe would block, since
        // nothing writes to it.
        if (c.stands == fs::file_type::regular) {
            EXPECT_EQ(read_text(at), previous);
        } else if (c.stands == fs::file_type::directory) {
            EXPECT_TRUE(fs::is_empty(at));
        }
        EXPECT_EQ(beside(), std::vector<std::string>{"b.json"});
    }
}

// The user picked a link: the file it names is replaced in its own folder
// and keeps its permission bits, and every link stays as it was.
TEST_F(BackupTest, ExportOverALinkWritesTheFileItNamesAndKeepsItsBits) {
    const fs::path dir = folder / "links";
    // The umask can only be read by setting it, so it is set to 0 for a moment and put straight
    // back.
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    // These are the bits an ordinary new file gets: with a umask of 022, 0666 & ~022 = 0644.
    const auto fresh = static_cast<fs::perms>(0666 & ~umask_now);
    // A link's text is stored as written, and a relative one is resolved from the folder the link
    // is in. In the second case chosen.json leads to hop.json and that to kept/backup.json, so
    // only kept/backup.json may be rewritten.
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
        // Without a mode the target is not created, so the link dangles and the export has to make
        // the file it names. With one, the bits are set after the write, because creating the file
        // applies the umask.
        if (c.mode) {
            write_text(file, "old backup");
            fs::permissions(file, *c.mode);
        }
        // A folder of the user's beside the link, where a temporary file was once named.
        if (!c.links.empty()) fs::create_directories(dir / "chosen.json.tmp");
        boxes.clear();
        file_answer = (dir / "chosen.json").string();
        export_backup();

        EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップ完了"})) << boxes.back().message;
        EXPECT_TRUE(read_text(file).starts_with("{\n  \"format\": \"TalvenorBackup\",")) << read_text(file);
        // The bits are compared as numbers so that a failure prints them readably. A file that was
        // not there before must have the ordinary bits for a new file, not those of a private
        // temporary one.
        EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()),
                  static_cast<unsigned>(c.mode.value_or(fresh)));
        for (const auto& [name, text] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            EXPECT_EQ(fs::read_symlink(dir / name), text) << name;
        }
        if (!c.links.empty()) {
            EXPECT_TRUE(fs::is_empty(dir / "chosen.json.tmp"));
        }
        // Links are not followed in this count, so the one regular file is the target itself. A
        // second would be a temporary file left in the link's folder or in the target's.
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            files += fs::is_regular_file(entry.symlink_status());
        EXPECT_EQ(files, 1u) << "no temporary file left";
    }

    // Two links that name each other never reach a file, so resolving them must end in ELOOP
    // instead of running on or replacing one of them. file_answer still holds dir/chosen.json from
    // the last case.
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

// Cancelling is no failure: neither the success box nor the error box appears.
TEST_F(BackupTest, ACancelledExportWritesNothing) {
    file_answer = "";
    export_backup();
    EXPECT_TRUE(titles().empty());
    EXPECT_TRUE(beside().empty());
}

TEST_F(BackupTest, AValueThatCannotBeReadWritesNoFile) {
    // The variable holds a number, but the text under it can be anything, as when a user is
    // halfway through typing. Reading it fails while the values are collected, and the export must
    // then create no file at all.
    blink_min_interval_var.set_obj(tk::to_obj("abc"));
    file_answer = chosen().string();
    export_backup();
    EXPECT_FALSE(fs::exists(chosen()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"バックアップできません"}));
    EXPECT_NE(new_log().find("ERROR | バックアップ保存失敗"), std::string::npos);
}

struct RestoreCase {
    // This becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char* name;
    std::string file;                 // the chosen file's bytes
    std::vector<std::string> titles;  // boxes shown, in order
    const char* presets_after;        // nullptr: presets.json untouched
    bool saved;                       // settings.json written
    bool applied;                     // the file's blink_min_interval reached the window
    int refreshed;                    // callback calls
    const char* told_file = nullptr;  // the failure box names this file of the data folder and the bound
};

// This is on one line, unlike the indented form the program writes, so a byte comparison tells an
// untouched file from one that was rewritten with equal content.
const char* const INITIAL_PRESETS = R"({"old": {}})";
// The 4.0 must differ from the value the window starts with, because the refused cases take its
// absence from the variable as proof that nothing was applied.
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
    // Comparing the two truth values checks both directions: applied cases must show 4.0 and
    // refused ones must not.
    EXPECT_EQ(blink_min_interval_var.get() == 4.0, c.applied);
    EXPECT_EQ(refreshed, c.refreshed);
    // Only a box with this title last goes with the restore error in the log. A missing picture or
    // values that apply only in part have boxes of their own and must not log it.
    const bool failed = !c.titles.empty() && c.titles.back() == "復元できません";
    EXPECT_EQ(new_log().find("ERROR | バックアップ復元失敗") != std::string::npos, failed);
    if (c.titles == std::vector<std::string>{"復元完了"}) {
        EXPECT_EQ(boxes.back().message, "設定を復元しました。");
    }
    if (c.told_file) {
        EXPECT_EQ(boxes.back().message, TOO_LARGE + (DATA_DIR / c.told_file).string());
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
        RestoreCase{"PresetsThatUnfoldPastTheBound",
                    R"({"settings": )" + SETTINGS + R"(, "presets": {"深": )" + unfolding_lists(2000, 200) + "}}",
                    {"復元できません"}, nullptr, false, false, 0, "presets.json"},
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
    // Index 0 is the file dialog. The whole box is compared, so its kind and text count as well as
    // its title.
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
    // A folder at this name stands in the way of the temporary file for the presets, so their
    // write fails although the backup is good. The checks below fix the order: values are applied
    // first, then the presets written, then the settings saved and the callback run.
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
    // The one entry is the file dialog itself, so no message followed it, and nothing was logged
    // either.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(new_records().empty());
}

TEST_F(BackupTest, ARestoreWithoutCallbackStillEndsInASave) {
    // The file is bare settings without a wrapper, and the restore is called with no callback, so
    // both optional parts are absent at once.
    write_text(chosen(), SETTINGS);
    file_answer = chosen().string();
    import_backup();
    EXPECT_EQ(titles(), (std::vector<std::string>{"復元完了"}));
    EXPECT_EQ(load_json_dict(SETTINGS_PATH)["blink_min_interval"], 4.0);
    EXPECT_EQ(status_var.get(), "設定を保存しました");
}

}  // namespace
