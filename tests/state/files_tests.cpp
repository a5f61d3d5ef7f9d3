/*
 * Exercises the data folder paths, the atomic write, loading with its fallback to the backup, and
 * the migration of an older settings file, on real files. The tests share one data folder and one
 * open log per process, reached through global paths, so a test that moves those paths has to put
 * them back. SetUp empties the folder and notes the length of the log; tests that loop over a
 * table call it again for each case, so that files and records of one case do not leak into the
 * next. Outcomes are judged by the files left behind, the loaded values and the log records.
 */
#include "state/data_folder_fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// ---- data folder -----------------------------------------------------------

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { use_process_data_folder(); }
    // The tests of this class point APPDATA and the global paths elsewhere. Logging is set up once
    // per process, in the first folder, so without this step later tests would look for
    // Talvenor.log and their files in the wrong place.
    void TearDown() override {
        ::setenv("APPDATA", (g_base / "appdata").c_str(), 1);
        setup_data_folder(g_home);
    }
};

TEST_F(DataFolderTest, LiesInAppdataElseInTheHomeFolder) {
    ::setenv("APPDATA", (g_base / "new" / "roaming").c_str(), 1);
    // Neither "new" nor "roaming" exists yet, so the call has to create the missing parents too.
    setup_data_folder(g_home);
    EXPECT_EQ(DATA_DIR, g_base / "new" / "roaming" / "Talvenor");
    EXPECT_TRUE(fs::is_directory(DATA_DIR));
    EXPECT_EQ(SETTINGS_PATH, DATA_DIR / "settings.json");
    EXPECT_EQ(SETTINGS_BACKUP_PATH, DATA_DIR / "settings_backup.json");
    EXPECT_EQ(SETTINGS_TEMP_PATH, DATA_DIR / "settings.tmp");
    EXPECT_EQ(SETTINGS_BACKUP_TEMP_PATH, DATA_DIR / "settings_backup.tmp");
    EXPECT_EQ(LOG_PATH, DATA_DIR / "Talvenor.log");
    EXPECT_EQ(PRESETS_PATH, DATA_DIR / "presets.json");
    write_text(DATA_DIR / "keep.txt", "x");
    // The second call must keep what the folder holds, as each program start goes through the same
    // setup on a folder already in use.
    setup_data_folder(g_home);  // an existing folder with files is fine
    EXPECT_EQ(read_text(DATA_DIR / "keep.txt"), "x");

    ::setenv("APPDATA", "", 1);
    setup_data_folder(g_home);
    EXPECT_EQ(DATA_DIR, g_home / "Talvenor");
    ::unsetenv("APPDATA");
    setup_data_folder(g_home);
    EXPECT_EQ(DATA_DIR, g_home / "Talvenor");
}

TEST_F(DataFolderTest, FailsWhenAFileStandsInTheWay) {
    fs::create_directories(g_base / "blocked");
    // The file has the very name the data folder needs, so the folder cannot be created. TearDown
    // then sets the usual paths again, whatever the throw left in the globals.
    write_text(g_base / "blocked" / "Talvenor", "not a folder");
    ::setenv("APPDATA", (g_base / "blocked").c_str(), 1);
    EXPECT_ANY_THROW(setup_data_folder(g_home));
}

// ---- atomic write ----------------------------------------------------------

TEST_F(SettingsFilesTest, AtomicWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    write_text(SETTINGS_PATH, "{\"old\": true}");
    // A leftover temporary file must neither stop the write nor leave any of its text in the
    // result.
    write_text(SETTINGS_TEMP_PATH, "left behind by an earlier failure");
    json data = json::object();
    data["名前"] = "値";
    data["n"] = 0.5;
    atomic_write_json(SETTINGS_PATH, SETTINGS_TEMP_PATH, data);
    // The exact bytes matter: two spaces of indent, non-ASCII text unescaped, and no newline at
    // the end.
    EXPECT_EQ(read_text(SETTINGS_PATH), "{\n  \"名前\": \"値\",\n  \"n\": 0.5\n}");
    EXPECT_FALSE(fs::exists(SETTINGS_TEMP_PATH));
}

// Whatever stage the write fails at, settings.json must keep its old bytes and load without a
// warning. The cases fail at different points: opening the temporary file, checking what was
// written, or turning the value into text.
TEST_F(SettingsFilesTest, FailedAtomicWriteLeavesTheTargetAsItWas) {
    const std::string good = dump_json(json{{"vowel_sensitivity", 2.0}});
    struct Case {
        const char* name;
        std::function<void()> inject;
        json data;
        const char* told = nullptr;  // the error's text before the target's path, when it names it
    };
    // The folder holds a "sub" so that it is not empty and a plain remove cannot clear it. In the
    // last case deeply_nested(511) is already 512 levels deep, and the object around it makes 513,
    // one too many.
    const Case cases[] = {
        {"folder at the temporary path", [] { fs::create_directories(SETTINGS_TEMP_PATH / "sub"); },
         json{{"vowel_sensitivity", 9.0}}},
        {"read-back is not an object", [] {}, json::array({1, 2})},
        {"text that is not UTF-8", [] {}, json{{"character_path", "\xff.png"}}},
        {"lists that unfold past the bound", [] {}, json{{"a", json::parse(unfolding_lists(2000, 200))}},
         "ファイルが大きすぎて書き込めません（8 MBまで）: "},
        {"nesting beyond 512 levels", [] {}, json{{"a", json::parse(deeply_nested(511))}},
         "JSONの入れ子が深すぎて書き込めません（512段まで）: "},
    };
    for (const Case& c : cases) {
        // The case before may have left a folder at the temporary path and records in the log; a
        // new SetUp clears the first and skips the second.
        SetUp();
        write_text(SETTINGS_PATH, good);
        c.inject();
        try {
            atomic_write_json(SETTINGS_PATH, SETTINGS_TEMP_PATH, c.data);
            ADD_FAILURE() << c.name << " written";
        } catch (const std::exception& e) {
            // Where a text is given, the whole message must match, target path included; the other
            // cases just have to throw.
            if (c.told) {
                EXPECT_EQ(e.what(), c.told + SETTINGS_PATH.string()) << c.name;
            }
        }
        EXPECT_EQ(read_text(SETTINGS_PATH), good) << c.name;
        // The question is for a regular file, not for existence, because in the first case the
        // injected folder still stands at this path.
        EXPECT_FALSE(fs::is_regular_file(SETTINGS_TEMP_PATH)) << c.name;
        const LoadedSettings loaded = load_settings();
        EXPECT_EQ(loaded.data["vowel_sensitivity"], 2.0) << c.name;
        EXPECT_FALSE(loaded.warning) << c.name;
        // The load's own record is the only one, so a failed write adds nothing to the log here,
        // not even for the folder that stays at the temporary path.
        EXPECT_EQ(new_records(), std::vector<std::string>{"INFO | 設定読み込み成功"}) << c.name;
    }
}

TEST_F(SettingsFilesTest, ALinkAtTheTemporaryPathIsReplacedNotWrittenThrough) {
    const fs::path elsewhere = g_base / "elsewhere.txt";
    for (const auto& [target, temp] : {std::pair{SETTINGS_PATH, SETTINGS_TEMP_PATH},
                                       std::pair{SETTINGS_BACKUP_PATH, SETTINGS_BACKUP_TEMP_PATH}}) {
        write_text(elsewhere, "not yours");
        fs::create_symlink(elsewhere, temp);
        atomic_write_json(target, temp, json{{"vowel_sensitivity", 2.0}});
        // Opening the temporary path for writing in the ordinary way would follow the link and
        // overwrite this file.
        EXPECT_EQ(read_text(elsewhere), "not yours") << temp;
        EXPECT_EQ(load_json_dict(target), json({{"vowel_sensitivity", 2.0}})) << temp;
        // A rename moves a link itself, not the file it points to, so a link kept at the temporary
        // path would have ended up as the settings file.
        EXPECT_FALSE(fs::is_symlink(target)) << temp;
        // symlink_status looks at the link itself, so a link left behind would count even if it
        // pointed nowhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << temp;
    }
}

// The temporary file is written in full here and the rename is what fails, since a file cannot
// replace a folder. The temporary file must still be removed. The load then treats the folder like
// a missing settings.json and takes the backup without a warning.
TEST_F(SettingsFilesTest, FolderAtTheTargetFailsTheRenameAndTheBackupStillLoads) {
    write_text(SETTINGS_BACKUP_PATH, dump_json(json{{"vowel_sensitivity", 3.0}}));
    fs::create_directories(SETTINGS_PATH);
    EXPECT_ANY_THROW(atomic_write_json(SETTINGS_PATH, SETTINGS_TEMP_PATH, json{{"vowel_sensitivity", 9.0}}));
    EXPECT_TRUE(fs::is_directory(SETTINGS_PATH));
    EXPECT_FALSE(fs::exists(SETTINGS_TEMP_PATH));
    const LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.data["vowel_sensitivity"], 3.0);
    EXPECT_FALSE(loaded.warning);
}

TEST_F(SettingsFilesTest, ATemporaryFileThatCannotBeCheckedIsLoggedAndTheWriteErrorStands) {
    // Linux file systems commonly allow 255 bytes in a name, so at 300 both the open and the later
    // check of the leftover file fail.
    const fs::path temp = DATA_DIR / std::string(300, 't');  // too long a name for open and stat
    try {
        atomic_write_json(SETTINGS_PATH, temp, json::object());
        ADD_FAILURE() << "the write succeeded";
    } catch (const std::exception& e) {
        // The caller must get the error of the write; the one from the clean-up that follows goes
        // to the log and must not take its place.
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    const auto records = new_records();
    ASSERT_EQ(records.size(), 1u);
    // The log shows the data folder as a placeholder instead of its real path.
    EXPECT_EQ(records[0], "ERROR | 一時設定ファイル削除失敗: <APP_DATA_DIR>/" + std::string(300, 't'));
}

// ---- load_settings ---------------------------------------------------------

constexpr const char* BOX_A_TITLE = "設定をバックアップから復旧しました";
// Expected when settings.json is broken and the backup loads. A settings.json that is merely
// absent falls back to the backup without a box.
constexpr const char* BOX_A_TEXT =
    "settings.jsonを正常に読み込めなかったため、ひとつ前の設定を使用して起動しました。\n\n"
    "次に「設定保存」を押すと、正常なsettings.jsonとして保存し直されます。";
constexpr const char* BOX_B_TITLE = "設定を読み込めませんでした";
// Expected when neither file loads and at least one of them is broken. With both absent the
// defaults are used silently, as on a first start.
constexpr const char* BOX_B_TEXT =
    "設定ファイルとバックアップを読み込めないため、初期設定で起動します。\n\n詳しい情報はログに保存されています。";

// A folder or a pipe in the place of a file is expected to act like an absent file: no failure
// record and no box. Just a regular file with unusable contents counts as broken.
enum class FileState { absent, loads, broken, folder, pipe };

// Two of these carry a sensitivity of 5.0, a value no row of the table expects, so a partly
// accepted file would show up in the result. "[]" and "5" are valid JSON but not objects. In the
// invalid UTF-8, the byte C3 calls for a continuation byte and 28 is not one.
const std::pair<const char*, std::string> BROKEN_CONTENTS[] = {
    {"0 bytes", ""},
    {"byte-order mark", "\xEF\xBB\xBF{\"vowel_sensitivity\": 5.0}"},
    {"list", "[]"},
    {"number", "5"},
    {"truncated", "{\"vowel_sensitivity\": 5.0, \"mouth_images\": ["},
    {"invalid UTF-8", "{\"character_path\": \"\xC3\x28.png\"}"},
    {"100,000 levels deep", deeply_nested(100000)},
    {"beyond 8 MB", json_beyond_bound()},
};

// The sensitivity tells the files apart after a load. ASSERT_EQ needs a function returning void,
// and on failure it leaves just this function, not the test that called it.
void place(const fs::path& path, FileState state, double sensitivity, const std::string& broken) {
    switch (state) {
        case FileState::absent: break;
        case FileState::loads: write_text(path, dump_json(json{{"vowel_sensitivity", sensitivity}})); break;
        case FileState::broken: write_text(path, broken); break;
        case FileState::folder: fs::create_directories(path); break;
        case FileState::pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
}

TEST_F(SettingsFilesTest, LoadSettingsFallsBackAsTabled) {
    using S = FileState;
    const std::string main_failed = "ERROR | settings.json 読み込み失敗";
    const std::string backup_failed = "ERROR | settings_backup.json 読み込み失敗";
    const std::string restored = "WARNING | settings_backup.json から設定を復旧";
    const std::string loaded_ok = "INFO | 設定読み込み成功";
    struct Row {
        S main, backup;
        double sensitivity;  // 1.0 defaults, 2.0 settings.json, 3.0 settings_backup.json
        std::vector<std::string> records;
        const char* box_title;
    };
    // The records stand in the order the files are tried: settings.json first, and the backup when
    // that gives nothing. When settings.json loads, a broken backup leaves no trace, as the third
    // row shows.
    const Row rows[] = {
        {S::absent, S::absent, 1.0, {}, nullptr},
        {S::loads, S::absent, 2.0, {loaded_ok}, nullptr},
        {S::loads, S::broken, 2.0, {loaded_ok}, nullptr},
        {S::broken, S::loads, 3.0, {main_failed, restored}, BOX_A_TITLE},
        {S::absent, S::loads, 3.0, {restored}, nullptr},
        {S::broken, S::absent, 1.0, {main_failed}, BOX_B_TITLE},
        {S::broken, S::broken, 1.0, {main_failed, backup_failed}, BOX_B_TITLE},
        {S::absent, S::broken, 1.0, {backup_failed}, BOX_B_TITLE},
        {S::folder, S::loads, 3.0, {restored}, nullptr},
        {S::folder, S::absent, 1.0, {}, nullptr},
        {S::loads, S::folder, 2.0, {loaded_ok}, nullptr},
        {S::absent, S::folder, 1.0, {}, nullptr},
        {S::pipe, S::loads, 3.0, {restored}, nullptr},
        {S::broken, S::pipe, 1.0, {main_failed}, BOX_B_TITLE},
    };
    int index = 0;
    for (const Row& row : rows) {
        for (const auto& [broken_name, broken] : BROKEN_CONTENTS) {
            const bool uses_broken = row.main == S::broken || row.backup == S::broken;
            // A row without a broken file would run the same way for each content, so it runs for
            // the first one alone. Six of the 14 rows use all eight contents and eight rows run
            // once, which makes 56 runs.
            if (!uses_broken && broken_name != BROKEN_CONTENTS[0].first) continue;
            SetUp();
            place(SETTINGS_PATH, row.main, 2.0, broken);
            place(SETTINGS_BACKUP_PATH, row.backup, 3.0, broken);
            const std::string where = "row " + std::to_string(index) + (uses_broken ? std::string(", ") + broken_name : "");
            const LoadedSettings loaded = load_settings();
            SettingsData expected = default_settings();
            expected["vowel_sensitivity"] = row.sensitivity;
            EXPECT_EQ(loaded.data, expected) << where;
            EXPECT_EQ(new_records(), row.records) << where;
            // Title and text are joined into one string, and a missing box becomes an empty one,
            // so a single comparison covers both its presence and its wording.
            const std::string box = loaded.warning ? loaded.warning->title + "|" + loaded.warning->text : "";
            // Comparing pointers is enough here, because the rows hold the constant BOX_A_TITLE
            // itself and not a copy of its text.
            const std::string want_box =
                !row.box_title ? "" : std::string(row.box_title) + "|" + (row.box_title == BOX_A_TITLE ? BOX_A_TEXT : BOX_B_TEXT);
            EXPECT_EQ(box, want_box) << where;
        }
        ++index;
    }
}

TEST_F(SettingsFilesTest, FailedLoadsLogTheReason) {
    write_text(SETTINGS_PATH, "[]");
    write_text(SETTINGS_BACKUP_PATH, "");
    load_settings();
    // The reason stands on the lines after the record. These do not match the pattern in
    // new_records, which drops them, so the raw log is searched instead.
    const std::string log = new_log();
    EXPECT_NE(log.find("settings.json 読み込み失敗\nTracedError: JSONの内容が設定データではありません。\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("settings_backup.json 読み込み失敗\nTracedError: "), std::string::npos) << log;
}

TEST_F(SettingsFilesTest, EmptyObjectGivesTheDefaultsAndKeepsUnknownKeys) {
    write_text(SETTINGS_PATH, "{}");
    EXPECT_EQ(load_settings().data, default_settings());
    write_text(SETTINGS_PATH, R"({"mouth_path": "old.png", "vowel_paths": {"a": "a.png"}})");
    const SettingsData data = load_settings().data;
    EXPECT_EQ(data["mouth_path"], "old.png");
    // The stored object replaces the default whole; the other vowel keys are not added back.
    EXPECT_EQ(data["vowel_paths"], json({{"a", "a.png"}}));
}

TEST_F(SettingsFilesTest, AWideFileIsLaidOverTheDefaultsInItsOrderAtOnce) {
    std::string text = wide_object(100000);
    // The two extra members go in before the closing brace. obs_mode is a known key and must move
    // up to its default place, and k00000 is a repeat that must keep its first place but take the
    // value 1.
    text.insert(text.size() - 1, R"(,"obs_mode":true,"k00000":1)");
    write_text(SETTINGS_PATH, text);
    const auto start = std::chrono::steady_clock::now();
    const LoadedSettings loaded = load_settings();
    // A hang guard: this takes some 50 ms, and took 20 s scanning the members.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(loaded.warning);
    // Neither extra member adds to the count, since both keys are already there.
    ASSERT_EQ(loaded.data.size(), 36u + 100000u);
    EXPECT_EQ(loaded.data["obs_mode"], true);
    auto member = loaded.data.begin();
    // The walk checks the order: the 36 default keys first, then the unknown ones as the file has
    // them.
    for (const auto& [key, value] : default_settings().items()) EXPECT_EQ((member++).key(), key);
    EXPECT_EQ(member.key(), "k00000");
    EXPECT_EQ(*member, 1);
    EXPECT_EQ((++member).key(), "k00001");
    EXPECT_EQ((--loaded.data.end()).key(), "k99999");
}

// `run` in a forked child whose address space is capped at what it uses
// plus `headroom`; the child's wait status.
int in_capped_child(rlim_t headroom, const std::function<int()>& run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        // The first field of statm is the total size of the address space in pages, the same
        // quantity that RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        rlimit cap{};
        ::getrlimit(RLIMIT_AS, &cap);
        // With 10,000 pages of 4096 bytes and a headroom of 8 MB, the limit is 40,960,000 +
        // 8,388,608 = 49,348,608 bytes. Just the soft limit is lowered, and in the child alone.
        cap.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + headroom;
        ::setrlimit(RLIMIT_AS, &cap);
        // _Exit skips the destructors of static objects. A normal exit would run the one of the
        // data folder and delete the files the parent still needs.
        std::_Exit(run());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
    return status;
}

TEST_F(SettingsFilesTest, AFailedAllocationWhileReadingIsThatFilesFailure) {
    constexpr int ROWS = 1'000'000;
    // 3 MB of empty lists, some 50 MB as values in a million small
    // allocations: under the tighter caps the list cannot be built, and
    // freeing the half-built one must allocate nothing.
    std::string rows = "{\"mouth_images\": [";
    // Each turn adds an element and a comma. The "[]" appended when the file is written closes the
    // list without a trailing comma and makes ROWS + 1 elements.
    for (int i = 0; i < ROWS; ++i) rows += "[],";
    write_text(SETTINGS_PATH, rows + "[]]}");
    write_text(SETTINGS_BACKUP_PATH, dump_json(json{{"vowel_sensitivity", 3.0}}));
    enum Outcome { read_whole = 10, fell_back, other };  // a terminate exits with 1
    int fallbacks = 0;
    for (rlim_t megabytes : {8, 16, 24, 32, 48, 64, 128}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        // The shift turns megabytes into bytes: 8 << 20 is 8,388,608.
        const int status = in_capped_child(megabytes << 20, [] {
            LoadedSettings loaded = load_settings();
            // A list cut short must not pass as a success, so the element count is checked and not
            // just the missing warning.
            const bool whole = !loaded.warning && loaded.data["mouth_images"].size() == ROWS + 1;
            const bool backup = loaded.warning && loaded.warning->title == BOX_A_TITLE &&
                                loaded.data["vowel_sensitivity"] == 3.0;
            release_json(loaded.data);  // as a plain destructor could not, under the cap
            return whole ? read_whole : backup ? fell_back : other;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // Which caps are too tight depends on the allocator, so both results are accepted for each
        // cap, but not a crash or a mixture of the two.
        EXPECT_TRUE(WEXITSTATUS(status) == read_whole || WEXITSTATUS(status) == fell_back) << WEXITSTATUS(status);
        fallbacks += WEXITSTATUS(status) == fell_back;
    }
    // If each cap had let the read succeed, the failure path would not have been tested at all.
    EXPECT_GT(fallbacks, 0) << "no cap made the read fail";
    // The memory of the children is gone, but what they logged is in the file on disk, where the
    // parent can read it.
    EXPECT_NE(new_log().find("ERROR | settings.json 読み込み失敗\nstd::bad_alloc"), std::string::npos) << new_log();
}

// ---- migration -------------------------------------------------------------

class MigrationTest : public SettingsFilesTest {
protected:
    // The program folder lies beside the data folder, out of reach of the base class's clean-up,
    // so it is rebuilt here. The base call must come first because it sets g_base.
    void SetUp() override {
        SettingsFilesTest::SetUp();
        program_dir = g_base / "program";
        fs::remove_all(program_dir);
        fs::create_directories(program_dir);
        old_path = get_old_settings_path(program_dir);
    }
    fs::path program_dir, old_path;
};

TEST_F(MigrationTest, CopiesTheOldValueInTheProgramsJsonForm) {
    const std::string old = "{\"vowel_sensitivity\":2.50,\"name\":\"\\u30b0\",\"x\":[1,\r\n2]}";
    write_text(old_path, old);
    EXPECT_EQ(old_path, program_dir / "settings.json");
    migrate_old_settings(old_path);
    EXPECT_EQ(read_text(SETTINGS_PATH), "{\n  \"vowel_sensitivity\": 2.5,\n  \"name\": \"グ\",\n  \"x\": [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(read_text(old_path), old);
    EXPECT_FALSE(fs::exists(SETTINGS_TEMP_PATH));
    EXPECT_EQ(new_records(), std::vector<std::string>{"INFO | 旧設定をAppDataへ移行"});
    EXPECT_EQ(load_settings().data["vowel_sensitivity"], 2.5);
}

TEST_F(MigrationTest, DoesNothingWhenThereIsNothingToMigrate) {
    // settings.json already in the data folder: the old file is ignored.
    write_text(old_path, "{\"vowel_sensitivity\": 2.0}");
    write_text(SETTINGS_PATH, "{\"vowel_sensitivity\": 4.0}");
    migrate_old_settings(old_path);
    // The compact text is still there, so the file was not even rewritten in the program's own
    // layout.
    EXPECT_EQ(read_text(SETTINGS_PATH), "{\"vowel_sensitivity\": 4.0}");
    fs::remove(SETTINGS_PATH);
    fs::remove(old_path);
    migrate_old_settings(old_path);  // no old file
    fs::create_directories(old_path);
    migrate_old_settings(old_path);  // a folder in its place
    migrate_old_settings("");
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    // This covers all the calls above: having nothing to migrate is normal and leaves no record.
    EXPECT_TRUE(new_records().empty());
}

// An existing settings.json stops migration for good, so a failed attempt must not leave one
// behind. Otherwise the old settings would not be tried again.
TEST_F(MigrationTest, AFailedCopyLeavesNoSettingsFileAndIsTriedAgainNextStart) {
    const std::pair<const char*, std::string> unreadable[] = {
        {"broken JSON", "{\"a\": "},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"a list, refused by the read-back", "[1, 2]"},
        {"beyond 8 MB", json_beyond_bound()},
    };
    for (const auto& [name, bytes] : unreadable) {
        SetUp();
        write_text(old_path, bytes);
        migrate_old_settings(old_path);
        EXPECT_FALSE(fs::exists(SETTINGS_PATH)) << name;
        EXPECT_FALSE(fs::exists(SETTINGS_TEMP_PATH)) << name;
        EXPECT_EQ(new_records(), std::vector<std::string>{"ERROR | 旧設定移行失敗"}) << name;
        // With no settings.json and no backup, the load sees a first start and gives no warning
        // about the failed migration.
        EXPECT_FALSE(load_settings().warning) << name;
    }

    // A write that fails part-way (settings.tmp cannot be made) leaves nothing
    // behind, so the next start copies the file.
    SetUp();
    write_text(old_path, "{\"vowel_sensitivity\": 2.0}");
    // The folder takes the place of the temporary file, so a good old file fails at the write and
    // not at the read.
    fs::create_directories(SETTINGS_TEMP_PATH);
    migrate_old_settings(old_path);
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    EXPECT_EQ(new_records(), std::vector<std::string>{"ERROR | 旧設定移行失敗"});
    fs::remove(SETTINGS_TEMP_PATH);
    // The same call as before now succeeds, since nothing remembers the earlier failure.
    migrate_old_settings(old_path);
    EXPECT_EQ(load_settings().data["vowel_sensitivity"], 2.0);
}

}  // namespace
