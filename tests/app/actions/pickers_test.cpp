// The single-picture pickers, with the dialogs answered by a handler.
#include "app/actions/pickers.h"

#include <gtest/gtest.h>

#include <functional>

#include "assets/picture_files.h"
#include "preview/picture_fixtures.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tcl_fixture.h"

namespace {

using FileTypes = std::vector<std::vector<std::string>>;  // label, then its patterns
// One row in the shape parse_filetypes returns, label first and patterns after it, so expected and
// requested types compare with ==. The bracket pairs make a pattern match either case of each
// letter: "*.[pP][nN][gG]" takes both face.png and face.PNG.
const FileTypes PICTURE_TYPES = {{"画像", "*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]"}};
const FileTypes PNG_TYPES = {{"PNG", "*.[pP][nN][gG]"}};

// Undoes two levels of Tcl list quoting: the option is a list of rows, and a row is a label
// followed by a list of patterns. The patterns are flattened in behind the label, so a PNG row
// comes back as {"PNG", "*.[pP][nN][gG]"}. A row without a pattern list makes at(1) throw, which
// fails the test instead of comparing half a row.
FileTypes parse_filetypes(const std::string& option) {
    FileTypes rows;
    for (const std::string& row : tk::split_list(option)) {
        auto fields = tk::split_list(row);
        std::vector<std::string> parsed{fields.at(0)};
        for (const std::string& pattern : tk::split_list(fields.at(1))) parsed.push_back(pattern);
        rows.push_back(parsed);
    }
    return rows;
}

// What differs from one picker to the next, so that a single test body can run over them all. var
// and shared_path are functions, so each check reads the value as it stands after the pick and not
// a copy taken when the table was built.
struct Picker {
    const char* name;
    std::function<void()> pick;
    std::function<const tk::StringVar&()> var;
    std::function<std::string()> shared_path;
    const char* title;
    FileTypes filetypes;
    // True for the picker that takes PNG only; it decides which refusal text
    // RefusedFileShowsTheTestMessageAndKeepsThePath expects.
    bool mouth;
    const char* error_title;
    const char* status;  // "" when the picker leaves the status line alone
};

// The per-vowel pickers take a key, so each is wrapped in a lambda with a key of its own (u, e and
// closed). The var and the shared path in a row are indexed by that same key; change one and the
// other two must follow.
std::vector<Picker> pickers() {
    return {
        {"character", select_character, []() -> const tk::StringVar& { return character_path_var; },
         [] { return shared.character_path; }, "キャラクター画像を選択", PICTURE_TYPES, false,
         "画像を使用できません", "キャラクター画像を読み込みました"},
        {"blink", choose_blink_image, []() -> const tk::StringVar& { return blink_path_var; },
         [] { return shared.blink_path; }, "瞬き時のキャラクター画像を選択", PICTURE_TYPES, false,
         "瞬き画像エラー", ""},
        {"vowel", [] { choose_vowel_image(VowelKey::u); },
         []() -> const tk::StringVar& { return vowel_path_vars[index_of(VowelKey::u)]; },
         [] { return shared.vowel_paths[index_of(VowelKey::u)]; }, "口画像を選択", PNG_TYPES, true,
         "口画像エラー", ""},
        {"full_vowel", [] { choose_full_vowel_image(VowelKey::e); },
         []() -> const tk::StringVar& { return full_vowel_path_vars[index_of(VowelKey::e)]; },
         [] { return shared.full_vowel_paths[index_of(VowelKey::e)]; }, "完成したキャラクター画像を選択",
         PICTURE_TYPES, false, "画像エラー", ""},
        {"full_blink_vowel", [] { choose_full_blink_vowel_image(VowelKey::closed); },
         []() -> const tk::StringVar& { return full_blink_vowel_path_vars[index_of(VowelKey::closed)]; },
         [] { return shared.full_blink_vowel_paths[index_of(VowelKey::closed)]; }, "目を閉じた完成画像を選択",
         PICTURE_TYPES, false, "画像エラー", ""},
    };
}

class PickersTest : public TclTest {
protected:
    // The settings are filled before the control variables are created, and the status line gets a
    // known text, so a test can tell whether a picker wrote to it.
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
        create_control_variables();
        status_var.set("準備完了");
        // The handler captures the fixture and reads answer at the moment a dialog opens, so a
        // test sets answer before it calls pick. Both kinds of dialog are recorded, in the order
        // they were opened.
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            if (r.kind == "tk_getOpenFile") return answer;
            return std::string("ok");
        });
        write_picture(folder.file("face.png"), PictureKind::png);
        write_picture(folder.file("face.jpg"), PictureKind::jpeg);
        // Lowered last, so a raised event in a test comes from the pick and not from the set-up.
        reload_event.clear();
    }
    // Leaves out the file dialog that a pick also records, so a test can count message boxes
    // alone.
    std::vector<tk::DialogRequest> boxes() const {
        std::vector<tk::DialogRequest> out;
        for (const auto& r : requests)
            if (r.kind == "tk_messageBox") out.push_back(r);
        return out;
    }

    TempFolder folder;
    // What the file dialog returns. Tk reports a cancelled dialog as an empty string, so the
    // initial value means cancel.
    std::string answer;
    std::vector<tk::DialogRequest> requests;
};

// An empty answer must end the pick right after the file dialog: no box, no stored path, no reload
// and no status text.
TEST_F(PickersTest, CancelChangesNothing) {
    for (const Picker& p : pickers()) {
        SCOPED_TRACE(p.name);
        requests.clear();
        p.var().set("before.png");
        answer = "";
        p.pick();
        // A single request means that no message box followed the file dialog. It is an ASSERT
        // because the lines below index requests[0].
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, "tk_getOpenFile");
        EXPECT_EQ(requests[0].option("-title"), p.title);
        EXPECT_EQ(parse_filetypes(requests[0].option("-filetypes")), p.filetypes);
        EXPECT_EQ(requests[0].option("-initialdir"), "");
        EXPECT_EQ(p.var().get(), "before.png");
        // The variable was set directly and holds "before.png" while the shared path is still
        // empty. A picker that synced after a cancel would copy the name across and fail here.
        EXPECT_EQ(p.shared_path(), "");
        EXPECT_FALSE(reload_event.is_set());
        EXPECT_EQ(status_var.get(), "準備完了");
    }
}

TEST_F(PickersTest, RefusedFileShowsTheTestMessageAndKeepsThePath) {
    for (const Picker& p : pickers()) {
        SCOPED_TRACE(p.name);
        requests.clear();
        p.var().set("before.png");
        // A GIF is refused by both tests; a JPEG only by the mouth-part test.
        answer = folder.file("face.gif");
        // Real PNG bytes under a .gif name: the content is readable, so it is the name that gets
        // the file refused.
        write_picture(answer, PictureKind::png);
        p.pick();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].option("-title"), p.error_title);
        EXPECT_EQ(boxes()[0].option("-icon"), "error");
        EXPECT_EQ(boxes()[0].option("-message"),
                  p.mouth ? "口画像にはPNG画像を使用してください。" : "PNG / JPG / JPEG の画像を使用してください。");
        EXPECT_EQ(p.var().get(), "before.png");
        EXPECT_FALSE(reload_event.is_set());
        EXPECT_EQ(status_var.get(), "準備完了");
    }
}

// A PNG whose header claims 30000x30000 is refused as unreadable at once,
// without being decoded, and nothing is stored.
TEST_F(PickersTest, APictureBombIsRefusedAsUnreadable) {
    FixtureDir bombs;
    MemoryCap cap;
    answer = bombs.hostile("bomb.png", Hostile::png_30000);
    // The length of the log before the picks; cutting there leaves only what these picks wrote.
    const std::size_t logged = read_test_log().size();
    for (const Picker& p : pickers()) {
        SCOPED_TRACE(p.name);
        requests.clear();
        p.var().set("before.png");
        p.pick();
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].option("-title"), p.error_title);
        EXPECT_EQ(boxes()[0].option("-message"), "この画像を読み込めません。\n画像が壊れている可能性があります。");
        EXPECT_EQ(p.var().get(), "before.png");
        EXPECT_EQ(p.shared_path(), "");
        EXPECT_FALSE(reload_event.is_set());
    }
    // Refused by its header, not by a decoder failing to allocate it.
    const std::string log = read_test_log().substr(logged);
    // Counts the matching log lines by searching on from one past the last hit. One refusal per
    // picker is expected, so five rows in the table need five hits; fewer would mean that a picker
    // failed in some other way.
    std::size_t refusals = 0;
    for (auto at = log.find("picture too large: 30000x30000"); at != std::string::npos;
         at = log.find("picture too large: 30000x30000", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, pickers().size()) << log;
}

// face.jpg is a genuine JPEG, which the character pickers would take; the parts picker wants PNG.
// The variable for this key was never set, so it must still be empty.
TEST_F(PickersTest, VowelMouthPartRefusesAJpeg) {
    answer = folder.file("face.jpg");
    choose_vowel_image(VowelKey::a);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].option("-title"), "口画像エラー");
    EXPECT_EQ(boxes()[0].option("-message"), "口画像にはPNG画像を使用してください。");
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), "");
}

TEST_F(PickersTest, AcceptedFileIsStoredSyncedAndReloaded) {
    for (const Picker& p : pickers()) {
        SCOPED_TRACE(p.name);
        // The character picker leaves its own message on the status line. Without this reset the
        // next picker, which should not touch the line, would be compared with that leftover.
        status_var.set("準備完了");
        // Picking the same file twice signals twice.
        for (int round = 0; round < 2; ++round) {
            // Lowered in each round, so the second pick of the same file has to raise the event
            // itself.
            reload_event.clear();
            answer = folder.file("face.png");
            p.pick();
            EXPECT_TRUE(boxes().empty());
            EXPECT_EQ(p.var().get(), answer);
            EXPECT_EQ(p.shared_path(), answer);
            EXPECT_TRUE(reload_event.is_set());
            // The first character of status tells the cases apart: with an empty string it is the
            // terminator, and the line must still read as it was set above.
            EXPECT_EQ(status_var.get(), *p.status ? p.status : "準備完了");
        }
    }
}

// Picks for i in one map, then walks all the keys in three maps. Only full_vowel_path_vars at i
// may hold the path; a wrong index or a wrong map shows up under the name of the key.
TEST_F(PickersTest, PerVowelPickChangesOnlyItsOwnKeyAndMap) {
    answer = folder.file("face.png");
    choose_full_vowel_image(VowelKey::i);
    for (VowelKey key : VOWEL_KEYS) {
        const std::string expected = key == VowelKey::i ? answer : "";
        EXPECT_EQ(full_vowel_path_vars[index_of(key)].get(), expected) << name_of(key);
        EXPECT_EQ(vowel_path_vars[index_of(key)].get(), "") << name_of(key);
        EXPECT_EQ(full_blink_vowel_path_vars[index_of(key)].get(), "") << name_of(key);
    }
}

// Spaces, brackets, dollar signs, braces, quotes and backslashes have a meaning in Tcl, so a path
// pasted into a script or split as a list would come back changed. The Japanese name also has a
// wide space and an upper-case extension, which must be accepted as well.
TEST_F(PickersTest, OddFileNamesRoundTrip) {
    for (const char* name : {"a b.png", "[exec touch x].png", "$HOME.png", "{a b}.png", "a\"b\\c.png",
                             "顔　画像.PNG", "}{.png"}) {
        SCOPED_TRACE(name);
        answer = folder.file(name);
        write_picture(answer, PictureKind::png);
        select_character();
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(character_path_var.get(), answer);
        EXPECT_EQ(shared.character_path, answer);
        EXPECT_FALSE(fs::exists(folder.file("x")));
    }
}

}  // namespace
