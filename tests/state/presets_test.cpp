// presets.json: reading every kind of file there can be, and writing names
// and values back exactly.
#include "state/presets.h"

#include <algorithm>
#include <regex>

#include "state/data_folder_fixture.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Drives load_presets_file, read_presets_file and save_presets_file against real files at
// PRESETS_PATH, and checks what they return, what stays on disk and what is logged. Both readers
// get the same bytes: where these hold no object, the loading one must give an empty object and
// the other must throw. The saving tests first put a blocker or unreadable bytes in place, then
// check that the old content survives, either untouched or in a copy beside the file. Log checks
// go through new_records, so a test that loops has to move log_offset itself.
class PresetsTest : public SettingsFilesTest {};

// One file content and whether loading it must log an error. The pointers are borrowed, so their
// text has to outlive the test run.
struct ReadCase {
    const char* name;
    const char* bytes;  // nullptr: no file
    bool logged;
};

class PresetsReadTest : public PresetsTest, public ::testing::WithParamInterface<ReadCase> {};

// At namespace scope because ReadCase holds only its c_str(). The text is 9 + 2 * 100000 + 1 =
// 200010 bytes.
const std::string DEEP = deeply_nested(100000);
const std::string BEYOND_BOUND = json_beyond_bound();

TEST_P(PresetsReadTest, AnythingButAnObjectGivesNoPresets) {
    const ReadCase& c = GetParam();
    // An empty string is not nullptr: the case Empty creates a file of zero bytes, while Missing
    // creates none.
    if (c.bytes) write_text(PRESETS_PATH, c.bytes);
    EXPECT_EQ(load_presets_file(), json::object());

    const std::vector<std::string> records = new_records();
    if (c.logged) {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], "ERROR | プリセット読み込み失敗");
        // The trace follows on the next lines.
        EXPECT_GT(new_log().size(), records[0].size() + 40);
    } else {
        // Valid JSON of another kind, such as [] or 3, gives no presets without a record; only
        // text that fails to parse or is too long is logged.
        EXPECT_TRUE(records.empty());
    }
    // The same file read by a caller that tells the user itself: only no
    // file at all is no presets.
    if (c.bytes) EXPECT_ANY_THROW(read_presets_file());
    else EXPECT_EQ(read_presets_file(), json::object());
    // Nothing is repaired or moved.
    if (c.bytes) {
        EXPECT_EQ(read_text(PRESETS_PATH), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetsReadTest,
                         ::testing::Values(ReadCase{"Missing", nullptr, false}, ReadCase{"List", "[]", false},
                                           ReadCase{"Null", "null", false}, ReadCase{"Number", "3", false},
                                           ReadCase{"Text", "\"朝\"", false},
                                           ReadCase{"Broken", "{\"a\": {", true},
                                           ReadCase{"Empty", "", true},
                                           ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", true},
                                           ReadCase{"NotUtf8", "{\"\xff\": {}}", true},
                                           ReadCase{"DeepNesting", DEEP.c_str(), true},
                                           ReadCase{"BeyondTheBound", BEYOND_BOUND.c_str(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresetsTest, AFolderOrAPipeInPlaceOfTheFileCountsAsMissingButIsNoPresetsToTell) {
    fs::create_directories(PRESETS_PATH);
    EXPECT_EQ(load_presets_file(), json::object());
    EXPECT_ANY_THROW(read_presets_file());
    fs::remove(PRESETS_PATH);
    // Opening a pipe for reading normally blocks until a writer comes, so a reader that does not
    // guard against it would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(PRESETS_PATH.c_str(), 0600), 0);
    EXPECT_EQ(load_presets_file(), json::object());
    EXPECT_ANY_THROW(read_presets_file());  // without waiting for a writer
    EXPECT_TRUE(new_records().empty());
}

TEST_F(PresetsTest, NamesAndValuesRoundTripInTheirOrder) {
    PresetsFile presets = json::object();
    presets["朝"] = json{{"character_path", "/キャラ.png"}};
    // This name and the two below carry characters that Tcl would substitute or group if a name
    // were ever evaluated as a script.
    presets["[exec x]"] = json::object();
    presets["{a b}"] = 5;  // not a settings object: carried along unread
    presets["$HOME a\"b\\c"] = json::array({1});
    presets["B"] = nullptr;
    save_presets_file(presets);

    const std::string text = read_text(PRESETS_PATH);
    // Two spaces of indent for each level: the preset sits at two, its field at four, and the
    // Japanese text stands as raw UTF-8.
    EXPECT_NE(text.find("\"朝\": {\n    \"character_path\": \"/キャラ.png\"\n  }"), std::string::npos) << text;
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    const PresetsFile back = load_presets_file();
    EXPECT_EQ(back, presets);
    std::vector<std::string> names;
    for (const auto& [name, value] : back.items()) names.push_back(name);
    // Insertion order, not sorted order: a sorting map would put "$HOME..." first and "朝" last.
    EXPECT_EQ(names, (std::vector<std::string>{"朝", "[exec x]", "{a b}", "$HOME a\"b\\c", "B"}));
    EXPECT_FALSE(fs::exists(DATA_DIR / "presets.tmp"));
}

TEST_F(PresetsTest, NoPresetsAreWrittenAsAnEmptyObject) {
    save_presets_file(json::object());
    EXPECT_EQ(read_text(PRESETS_PATH), "{}");
    EXPECT_EQ(load_presets_file(), json::object());
}

TEST_F(PresetsTest, AFailedWriteReachesTheCallerAndKeepsThePreviousPresets) {
    write_text(PRESETS_PATH, "{\"朝\": {}}");
    // A folder under the temporary file's name makes the write fail before presets.json is
    // touched.
    fs::create_directories(DATA_DIR / "presets.tmp");
    EXPECT_ANY_THROW(save_presets_file(json{{"夜", json::object()}}));
    EXPECT_EQ(read_text(PRESETS_PATH), "{\"朝\": {}}");

    fs::remove_all(DATA_DIR / "presets.tmp");
    fs::remove(PRESETS_PATH);
    // Now the temporary file can be written, but the target itself is a folder that a file cannot
    // replace.
    fs::create_directories(PRESETS_PATH);
    EXPECT_ANY_THROW(save_presets_file(json::object()));
}

// Files beside presets.json that keep what a write replaced.
std::vector<fs::path> kept_copies() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(DATA_DIR))
        if (entry.path().filename().string().starts_with("presets.json.unreadable-")) out.push_back(entry.path());
    // directory_iterator gives entries in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PresetsTest, AFileTheReadCouldNotTakeIsKeptAsideBeforeTheFirstWrite) {
    // The list is valid JSON, yet it counts as unreadable here too, since overwriting it would
    // lose its content.
    for (const char* bytes : {"{\"朝\": {", "", "[\"a list\"]", "\xEF\xBB\xBF{}", BEYOND_BOUND.c_str()}) {
        SCOPED_TRACE(std::string(bytes).substr(0, 16));
        // Copies left by the previous round would break the count of one below.
        for (const fs::path& old : kept_copies()) fs::remove(old);
        write_text(PRESETS_PATH, bytes);
        // Moves the log mark to the present end, so records of earlier rounds cannot satisfy this
        // one.
        log_offset = fs::file_size(LOG_PATH);
        save_presets_file(json{{"夜", json::object()}});
        save_presets_file(json{{"夜", json::object()}, {"昼", json::object()}});

        EXPECT_EQ(load_presets_file(), (json{{"夜", json::object()}, {"昼", json::object()}}));
        const std::vector<fs::path> kept = kept_copies();
        ASSERT_EQ(kept.size(), 1u) << "the second write replaces a readable file";
        EXPECT_EQ(read_text(kept[0]), bytes);
        // regex_match takes the whole name, so a lone copy must carry nothing after the last six
        // digits.
        EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                                     std::regex(R"(presets\.json\.unreadable-\d{8}-\d{6})")))
            << kept[0];
        bool logged = false;
        for (const std::string& record : new_records())
            logged = logged || record == "WARNING | 読み込めないプリセットファイルを退避: " +
                                             mask_private_log_text(kept[0].string());
        EXPECT_TRUE(logged) << new_log();
    }
}

TEST_F(PresetsTest, AnOlderKeptCopyIsNeverOverwritten) {
    write_text(PRESETS_PATH, "first {");
    save_presets_file(json::object());
    write_text(PRESETS_PATH, "second {");
    save_presets_file(json::object());
    write_text(PRESETS_PATH, "third {");
    save_presets_file(json::object());
    std::vector<std::string> contents;
    // Contents are compared instead of names: had two quick saves picked the same name, one of the
    // three texts would be gone.
    for (const fs::path& kept : kept_copies()) contents.push_back(read_text(kept));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first {", "second {", "third {"}));
}

TEST_F(PresetsTest, ATextThatIsNotUtf8IsRefusedBeforeTheFileChanges) {
    write_text(PRESETS_PATH, "{}");
    // The stray byte sits in a key, so the text has to be built in full before the file is opened
    // or replaced.
    EXPECT_ANY_THROW(save_presets_file(json{{"bad \xff", 1}}));
    EXPECT_EQ(read_text(PRESETS_PATH), "{}");
}

}  // namespace
