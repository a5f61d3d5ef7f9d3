// The bulk-mapping window under Xvfb: guessed choosers, the apply step and
// closing without applying.
#include "app/windows/bulk_mapping_window.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/tabs/blink_tab.h"
#include "app/tabs/draw_modes.h"
#include "app/tabs/vowel_tab.h"
#include "app/tk_window_fixture.h"
#include "app/window.h"
#include "assets/file_names.h"
#include "assets/picture_files.h"
#include "state/control_vars.h"
#include "state/snapshot.h"

namespace {

// Opens the bulk-mapping window on a temporary folder of dummy files and follows a picture from
// its file name to a path variable. `files` fills the folder, `open` shows the window, and `pick`
// and `choice` work its choosers. The effects of applying are read from `writes`, the log of
// path-variable writes, from the `shared` snapshot and from `reload_event`. Set-up installs the
// traces and the dialog handler before a window exists, so what a window does on opening is
// recorded too. A test that sets path variables itself clears the log before it applies.
class BulkMappingTest : public TkWindowTest {
protected:
    void SetUp() override {
        TkWindowTest::SetUp();
        // The control window puts these on every path variable; the second
        // trace records which variables were written, in order.
        for (auto* map : {&vowel_path_vars, &full_vowel_path_vars, &full_blink_vowel_path_vars})
            for (const tk::StringVar& var : *map) {
                var.trace_write(rc6_image_changed);
                // The element's address is kept with the value, so a test can tell which key of
                // which map was written even when two variables hold the same path.
                var.trace_write([this, &var] { writes.push_back({&var, var.get()}); });
            }
        // A folder chooser gets `dialog_answer`, where "" is what Tk returns for a cancelled one;
        // other boxes are answered with ok. All are recorded, so a test can also show that none
        // appeared.
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            return r.kind == "tk_chooseDirectory" ? dialog_answer : std::string("ok");
        });
    }

    // The only bulk-mapping window that is open, or "" when none is.
    std::string window() {
        std::string found;
        for (const std::string& child : tk::split_list(tk::call({"winfo", "children", "."}))) {
            if (!child.starts_with(".bulk_mapping")) continue;
            // This expectation does not stop the scan: with two windows open the test fails here
            // and the last one found is returned. A test that wants two at once has to list the
            // children itself.
            EXPECT_EQ(found, "") << "more than one window";
            found = child;
        }
        return found;
    }
    // Gives "" when no window came up, so callers check the result before they build widget paths
    // from it.
    std::string open(const std::string& target) {
        show_bulk_mapping_window(folder.path().string(), target);
        tk::update();
        return window();
    }
    std::string chooser(const std::string& win, VowelKey key) {
        return win + ".mapping.combo" + std::to_string(index_of(key));
    }
    std::string choice(const std::string& win, VowelKey key) {
        return tk::call({chooser(win, key), "get"});
    }
    // What the user does: picks the line at `index` of the chooser's list.
    void pick(const std::string& win, VowelKey key, int index) {
        // `current` changes the chooser's value but sends no event, while a user's choice sends
        // one. It is generated by hand so that a binding on it would run.
        tk::call({chooser(win, key), "current", index});
        tk::call({"event", "generate", chooser(win, key), "<<ComboboxSelected>>"});
    }
    std::vector<std::string> listed(const std::string& win) {
        return tk::split_list(tk::call({win + ".files.list", "get", 0, "end"}));
    }
    // The first message box with this title, or null. The pointer leads into `requests`, so it is
    // to be used before that list changes.
    const tk::DialogRequest* box(const std::string& title) {
        for (const auto& r : requests)
            if (r.kind == "tk_messageBox" && r.option("-title") == title) return &r;
        return nullptr;
    }
    std::string path(const std::string& name) { return folder.path().string() + "/" + name; }
    // The content is a plain "x", so whatever the window takes for a picture here it takes by name
    // alone.
    void files(std::initializer_list<const char*> names) {
        for (const char* name : names) write_text(folder.file(name), "x");
    }

    struct Write {
        const tk::StringVar* var;
        std::string value;
    };
    std::vector<Write> writes;
    TempFolder folder;
};

TEST_F(BulkMappingTest, OpensWithTheGuessedChoicesAndEveryDetectedPicture) {
    // Five of the six are pictures: readme.txt drops out and .JPG counts in spite of its capitals.
    // Being listed is not being guessed: mouth_e.png and blink_o.png appear in the list, yet the
    // choosers for e and o stay blank.
    files({"a.png", "closed.JPG", "い.png", "mouth_e.png", "readme.txt", "blink_o.png"});
    // A folder that is named like a picture and holds one: neither it nor the file inside may be
    // listed.
    std::filesystem::create_directory(folder.path() / "sub.png");
    write_text((folder.path() / "sub.png" / "u.png").string(), "x");
    const std::string win = open("vowel_parts");
    ASSERT_NE(win, "");

    EXPECT_EQ(tk::call({"wm", "title", win}), "あいうえお口パーツ - 一括読み込み");
    EXPECT_EQ(tk::call({"winfo", "toplevel", win}), win);
    // Tk appends the position, as in 760x620+10+10, so only the size is compared.
    EXPECT_TRUE(tk::call({"wm", "geometry", win}).starts_with("760x620")) << tk::call({"wm", "geometry", win});
    EXPECT_EQ(tk::call({"wm", "transient", win}), ".");
    // No grab is held, so the control window stays usable while this one is open.
    EXPECT_EQ(tk::call({"grab", "current"}), "");
    // An empty answer means that no close handler is set, and Tk then destroys the window by
    // itself.
    EXPECT_EQ(tk::call({"wm", "protocol", win, "WM_DELETE_WINDOW"}), "");
    EXPECT_EQ(tk::call({win + ".folder", "cget", "-text"}), "選択フォルダ: " + folder.path().string());
    EXPECT_EQ(tk::call({win + ".count", "cget", "-text"}),
              "5 枚の画像を検出しました。 自動判定が違う場合は、各欄から正しい画像を選んでください。");

    const std::vector<std::string> names = {"a.png", "blink_o.png", "closed.JPG", "mouth_e.png", "い.png"};
    EXPECT_EQ(listed(win), names);
    // Each chooser offers a blank line first, so the picture at place n of the list is index n + 1
    // in `pick`.
    std::vector<std::string> values = {""};
    values.insert(values.end(), names.begin(), names.end());
    const std::vector<std::pair<VowelKey, std::string>> expected = {
        {VowelKey::closed, "closed.JPG"}, {VowelKey::a, "a.png"}, {VowelKey::i, "い.png"},
        {VowelKey::u, ""},                {VowelKey::e, ""},      {VowelKey::o, ""}};
    for (const auto& [key, name] : expected) {
        SCOPED_TRACE(std::string(name_of(key)));
        EXPECT_EQ(choice(win, key), name);
        EXPECT_EQ(tk::split_list(tk::call({chooser(win, key), "cget", "-values"})), values);
        EXPECT_EQ(tk::call({chooser(win, key), "cget", "-state"}), "readonly");
        EXPECT_EQ(tk::call({win + ".mapping.label" + std::to_string(index_of(key)), "cget", "-text"}),
                  label_of(key));
    }
    // Guessing fills only the choosers; until the apply button is pressed no path variable is
    // written and no reload is asked for.
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(BulkMappingTest, EachTargetGuessesInItsOwnModeAndFillsItsOwnMap) {
    struct Case {
        const char* target;
        const char* title;
        const VowelMap<tk::StringVar>* vars;
        const char* guessed_a;
    };
    // Both names could stand for a, so the guess shows the mode in use: the two mouth targets take
    // a.png and the closed-eye target takes blink_a.png.
    files({"a.png", "blink_a.png"});
    for (const Case& c : {Case{"vowel_parts", "あいうえお口パーツ - 一括読み込み", &vowel_path_vars, "a.png"},
                          Case{"vowel_full", "あいうえお完成画像 - 一括読み込み", &full_vowel_path_vars, "a.png"},
                          Case{"blink_full", "目閉じ完成画像 - 一括読み込み", &full_blink_vowel_path_vars,
                               "blink_a.png"}}) {
        SCOPED_TRACE(c.target);
        writes.clear();
        const std::string win = open(c.target);
        ASSERT_NE(win, "");
        EXPECT_EQ(tk::call({"wm", "title", win}), c.title);
        EXPECT_EQ(choice(win, VowelKey::a), c.guessed_a);
        tk::call({win + ".buttons.apply", "invoke"});
        ASSERT_EQ(writes.size(), 1u);
        // Comparing addresses proves that the right map was written; the value alone would not,
        // since two of the targets assign the same a.png.
        EXPECT_EQ(writes[0].var, &(*c.vars)[index_of(VowelKey::a)]);
        EXPECT_EQ(writes[0].value, path(c.guessed_a));
        EXPECT_EQ(window(), "");
    }
    // Read after all three turns, so this also shows that no later target overwrote the snapshot
    // of an earlier one.
    EXPECT_EQ(shared.vowel_paths[index_of(VowelKey::a)], path("a.png"));
    EXPECT_EQ(shared.full_vowel_paths[index_of(VowelKey::a)], path("a.png"));
    EXPECT_EQ(shared.full_blink_vowel_paths[index_of(VowelKey::a)], path("blink_a.png"));
}

TEST_F(BulkMappingTest, ApplyWritesTheChosenKeysInOrderThenSyncsReloadsAndCloses) {
    files({"a.png", "closed.png", "i.png", "pic.jpeg"});
    // No file in the folder fits u and none is picked for it, so its chooser stays blank. This old
    // path must survive, because blank means leave alone and not clear.
    vowel_path_vars[index_of(VowelKey::u)].set("/old/u.png");
    vowel_path_vars[index_of(VowelKey::i)].set(path("i.png"));
    writes.clear();
    const std::string win = open("vowel_parts");
    ASSERT_NE(win, "");
    // Values: "", a.png, closed.png, i.png, pic.jpeg.
    pick(win, VowelKey::o, 1);  // a.png for two keys
    pick(win, VowelKey::e, 4);  // a JPEG for a mouth part
    // Takes back the guess closed.png, so a blank chosen by hand is covered as well as one that
    // was never filled.
    pick(win, VowelKey::closed, 0);
    character_path_var.set("/typed/face.png");  // reaches the snapshot only by a sync
    // The `set` calls above ran the image trace as well. Clearing the event here makes the later
    // check speak for the apply step alone.
    reload_event.clear();

    tk::call({win + ".buttons.apply", "invoke"});

    std::vector<std::pair<std::string, std::string>> written;
    // Turns the logged addresses into key names and keeps their order. A write to another map
    // matches no key and is dropped, which the size check below then notices.
    for (const Write& w : writes) {
        for (VowelKey key : VOWEL_KEYS)
            if (w.var == &vowel_path_vars[index_of(key)]) written.push_back({std::string(name_of(key)), w.value});
    }
    ASSERT_EQ(written.size(), writes.size()) << "a variable of another map was written";
    // i already held its file: it is written and counted all the same.
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                           {"a", path("a.png")}, {"i", path("i.png")}, {"e", path("pic.jpeg")}, {"o", path("a.png")}}));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::u)].get(), "/old/u.png");
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::closed)].get(), "");
    EXPECT_EQ(shared.vowel_paths[index_of(VowelKey::o)], path("a.png"));
    EXPECT_EQ(shared.character_path, "/typed/face.png");
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(vowel_render_mode_var.get(), "parts");

    EXPECT_EQ(window(), "");
    const tk::DialogRequest* info = box("一括読み込み");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->option("-icon"), "info");
    // The count is of keys written and not of files: a.png serves both a and o, so three files
    // make four.
    EXPECT_EQ(info->option("-message"), "4 枚を読み込みました。\n\n各設定タブで画像パスを確認できます。");
}

TEST_F(BulkMappingTest, ApplyWithEveryChooserBlankStillSyncsReloadsAndCloses) {
    // Pictures that fit no key, so the window opens with every chooser blank.
    files({"face.png", "body.jpg"});
    const std::string win = open("blink_full");
    ASSERT_NE(win, "");
    for (VowelKey key : VOWEL_KEYS) EXPECT_EQ(choice(win, key), "");
    character_path_var.set("/typed/face.png");
    tk::call({win + ".buttons.apply", "invoke"});
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(shared.character_path, "/typed/face.png");
    // No path variable was written, so the reload cannot have come from the trace on those
    // variables; the apply step asks for it itself.
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(window(), "");
    ASSERT_NE(box("一括読み込み"), nullptr);
    EXPECT_EQ(box("一括読み込み")->option("-message"), "0 枚を読み込みました。\n\n各設定タブで画像パスを確認できます。");
}

TEST_F(BulkMappingTest, ClosingWithoutApplyingChangesNothing) {
    files({"a.png", "i.png"});
    for (const char* how : {"cancel", "close box"}) {
        SCOPED_TRACE(how);
        const std::string win = open("vowel_full");
        ASSERT_NE(win, "");
        // Read while the chooser still exists; once the window is destroyed it can no longer be
        // asked for the name.
        const std::string chooser_var = tk::call({chooser(win, VowelKey::a), "cget", "-textvariable"});
        // Index 2 is i.png, after the blank and a.png. The window is thus closed with a choice
        // waiting, which must be dropped without a question.
        pick(win, VowelKey::u, 2);
        if (std::string(how) == "cancel")
            tk::call({win + ".buttons.cancel", "invoke"});
        else  // what the window manager's close does when the window sets no handler
            tk::call({"destroy", win});
        tk::update();
        EXPECT_EQ(window(), "");
        EXPECT_TRUE(writes.empty());
        EXPECT_FALSE(reload_event.is_set());
        EXPECT_EQ(shared.full_vowel_paths[index_of(VowelKey::a)], "");
        EXPECT_TRUE(requests.empty());
        // The window's own variables go with it.
        EXPECT_FALSE(var_exists(chooser_var));
    }
}

TEST_F(BulkMappingTest, NoWayOfClosingLeavesACommandOrAVariableBehind) {
    files({"a.png", "i.png"});
    for (const char* how : {"apply", "cancel", "close box"}) {
        SCOPED_TRACE(how);
        auto open_and_close = [&] {
            const std::string win = open("vowel_parts");
            // "apply" and "cancel" are also the buttons' widget names, so `how` serves both as the
            // label of the turn and as part of the path.
            if (std::string(how) == "close box") tk::call({"destroy", win});
            else tk::call({win + ".buttons." + how, "invoke"});
            tk::update();
        };
        open_and_close();  // what Tk loads on first use stays
        const auto before = tcl_name_counts();
        // Five rounds against one count: a command or variable left behind by each window would
        // make the totals differ by five.
        for (int i = 0; i < 5; ++i) open_and_close();
        EXPECT_EQ(tcl_name_counts(), before);
        EXPECT_EQ(window(), "");
    }
}

TEST_F(BulkMappingTest, AFolderWithoutPicturesWarnsAndOpensNoWindow) {
    struct Case {
        const char* why;
        std::vector<std::string> files;
        bool missing_folder;
        std::string note = {};
    };
    // In the last case both names are not UTF-8, but only one is a picture, so the note speaks of
    // 1 file and leaves the .txt out.
    for (const Case& c : {Case{"empty", {}, false}, Case{"other kinds only", {"a.gif", "b.png.txt", "c.bmp"}, false},
                          Case{"pictures only in a sub-folder", {"sub/a.png"}, false},
                          Case{"no such folder", {}, true},
                          Case{"Shift_JIS names only", {"\x82\xa0.png", "\x82\xa2.txt"}, false,
                               "\n\n次の 1 枚はファイル名が UTF-8 ではないため読み込みません。\n・\\x82\\xa0.png"}}) {
        SCOPED_TRACE(c.why);
        TempFolder own;
        for (const std::string& f : c.files) {
            // Makes the sub-folder for "sub/a.png"; for a plain name the parent is the case's own
            // folder, which is already there.
            std::filesystem::create_directories((own.path() / f).parent_path());
            write_text(own.file(f), "x");
        }
        requests.clear();
        // "gone" is never created, so the missing-folder case has to end in the same single
        // warning as an empty folder, not in an exception.
        show_bulk_mapping_window(c.missing_folder ? own.file("gone") : own.path().string(), "vowel_parts");
        EXPECT_EQ(window(), "");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].option("-icon"), "warning");
        EXPECT_EQ(requests[0].option("-title"), "一括読み込み");
        EXPECT_EQ(requests[0].option("-message"), "選択したフォルダに PNG / JPG / JPEG が見つかりませんでした。" + c.note);
    }
}

TEST_F(BulkMappingTest, TheBulkButtonAsksForAFolderFirst) {
    files({"o.png"});
    // An empty answer is a cancelled chooser: the test expects the one request for a folder and
    // nothing after it, neither a warning nor a window.
    dialog_answer = "";
    bulk_import_vowels("vowel_parts");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "tk_chooseDirectory");
    EXPECT_EQ(requests[0].option("-title"), "画像が入ったフォルダを選択");
    EXPECT_EQ(requests[0].option("-initialdir"), "");
    EXPECT_EQ(window(), "");

    dialog_answer = folder.path().string();
    bulk_import_vowels("vowel_parts");
    const std::string win = window();
    ASSERT_NE(win, "");
    EXPECT_EQ(choice(win, VowelKey::o), "o.png");
}

TEST_F(BulkMappingTest, WindowsAreIndependent) {
    files({"a.png", "e.png"});
    show_bulk_mapping_window(folder.path().string(), "vowel_parts");
    // Taken before the second window opens, because `window` reports a failure when it meets two.
    const std::string first = window();
    show_bulk_mapping_window(folder.path().string(), "vowel_parts");
    std::vector<std::string> wins;
    for (const std::string& child : tk::split_list(tk::call({"winfo", "children", "."})))
        if (child.starts_with(".bulk_mapping")) wins.push_back(child);
    ASSERT_EQ(wins.size(), 2u);
    // Works out the second window by exclusion, so the order in which Tk lists the children does
    // not matter.
    const std::string second = wins[0] == first ? wins[1] : wins[0];
    pick(first, VowelKey::a, 2);  // e.png
    // The second window applies its guess a.png first, then the first one applies e.png over it.
    // Had the pick leaked into the second window, or had its closing taken the first along, the
    // steps below would go wrong.
    tk::call({second + ".buttons.apply", "invoke"});
    tk::call({first + ".buttons.apply", "invoke"});
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), path("e.png"));  // the later apply wins
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::e)].get(), path("e.png"));
}

TEST_F(BulkMappingTest, OddFileNamesAreShownAndAssignedUnchanged) {
    // Dollar signs, brackets, quotes, backslashes, braces and spaces all mean something to Tcl. A
    // name put into a script as bare text would be substituted or split, so it must travel as a
    // single value.
    const std::vector<std::string> names = {"$HOME.png", "[exec touch x].png", "a\"b\\c.png", "c.png",
                                            "{a b}.png", " い.png", "い.png", "あ　お.png", "😀う.png"};
    for (const std::string& n : names) write_text(folder.file(n), "x");
    const std::string win = open("vowel_parts");
    ASSERT_NE(win, "");
    // The order is that of the UTF-8 bytes: space, $, [, a, c and { come by their ASCII values,
    // then the three-byte kana, then the four-byte emoji.
    EXPECT_EQ(listed(win), (std::vector<std::string>{" い.png", "$HOME.png", "[exec touch x].png", "a\"b\\c.png",
                                                     "c.png", "{a b}.png", "あ　お.png", "い.png", "😀う.png"}));
    EXPECT_EQ(choice(win, VowelKey::i), " い.png");  // its stem is い too, and it sorts first
    // The emoji in front does not hide the う, so the name is still guessed for u.
    EXPECT_EQ(choice(win, VowelKey::u), "😀う.png");
    // Values: "", " い.png", "$HOME.png", "[exec touch x].png", "a\"b\\c.png", "c.png", "{a b}.png", ...
    pick(win, VowelKey::closed, 3);
    pick(win, VowelKey::a, 4);
    pick(win, VowelKey::e, 6);
    pick(win, VowelKey::o, 2);
    tk::call({win + ".buttons.apply", "invoke"});
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::closed)].get(), path("[exec touch x].png"));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), path("a\"b\\c.png"));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::e)].get(), path("{a b}.png"));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::o)].get(), path("$HOME.png"));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::i)].get(), path(" い.png"));
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::u)].get(), path("😀う.png"));
    // Had the bracketed name been evaluated as a command, `touch` would have left a file called x
    // in the working directory.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

}  // namespace

// Shift_JIS names, as a zip made on another system unpacks them: neither
// listed, nor guessed, nor offered; the window says which it left out.
TEST_F(BulkMappingTest, NamesThatAreNotUtf8AreLeftOutAndNamed) {
    // Five files, of which two have valid UTF-8 names. In the last odd one the second byte, 0x4a,
    // is plain ASCII J, so the window is expected to show it as \x8aJ and not as two escapes.
    files({"\x82\xa0.png", "caf\xe9.png", "a.png", "\x8a\x4a.png", "closed.png"});
    const std::string win = open("vowel_parts");
    ASSERT_NE(win, "");
    EXPECT_EQ(listed(win), (std::vector<std::string>{"a.png", "closed.png"}));
    EXPECT_EQ(tk::call({win + ".count", "cget", "-text"}),
              "2 枚の画像を検出しました。 自動判定が違う場合は、各欄から正しい画像を選んでください。\n\n"
              "次の 3 枚はファイル名が UTF-8 ではないため読み込みません。\n"
              "・caf\\xe9.png\n・\\x82\\xa0.png\n・\\x8aJ.png");
    EXPECT_EQ(tk::split_list(tk::call({chooser(win, VowelKey::a), "cget", "-values"})),
              (std::vector<std::string>{"", "a.png", "closed.png"}));
    EXPECT_EQ(choice(win, VowelKey::a), "a.png");
    EXPECT_EQ(choice(win, VowelKey::closed), "closed.png");
    tk::call({win + ".buttons.apply", "invoke"});
    // Runs over the whole map, so a name left out of the list cannot have reached a variable by
    // way of a guess either.
    for (const tk::StringVar& var : vowel_path_vars) EXPECT_TRUE(is_utf8(var.get())) << var.get();
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), path("a.png"));
}

// A number being typed elsewhere holds up neither the pictures nor their reload.
TEST_F(BulkMappingTest, AFieldBeingTypedHoldsUpNoAssignment) {
    files({"a.png"});
    const std::string win = open("vowel_parts");
    ASSERT_NE(win, "");
    // Puts text into a numeric variable through Tcl itself, as a field does while it is being
    // typed in.
    tk::call({"set", vowel_silence_threshold_var.name(), "abc"});
    tk::call({win + ".buttons.apply", "invoke"});
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), path("a.png"));
    // The path has to reach the snapshot although the threshold cannot be read as a number at that
    // moment.
    EXPECT_EQ(shared.vowel_paths[index_of(VowelKey::a)], path("a.png"));
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(window(), "");
    EXPECT_NE(box("一括読み込み"), nullptr);
}

TEST_F(BulkMappingTest, TheBulkButtonsOfTheTabsOpenTheirTargetsWindows) {
    files({"a.png"});
    fill_shared_settings_first();
    build_header_and_notebook();
    // Builds the real tabs, so the test presses the buttons a user would and checks which target
    // each one passes on.
    build_blink_and_vowel_tabs();
    dialog_answer = folder.path().string();
    struct Case {
        const std::string& frame;
        const char* text;
        const char* title;
    };
    for (const Case& c : {Case{blink_bulk_frame, "目閉じ完成画像を一括読み込み", "目閉じ完成画像 - 一括読み込み"},
                          Case{vowel_bulk_frame, "あいうえお口パーツを一括読み込み", "あいうえお口パーツ - 一括読み込み"},
                          Case{vowel_bulk_frame, "あいうえお完成画像を一括読み込み", "あいうえお完成画像 - 一括読み込み"}}) {
        SCOPED_TRACE(c.text);
        std::string button;
        // The last two cases share a frame, so the button is found by its class and text rather
        // than by its place.
        for (const std::string& child : tk::split_list(tk::call({"winfo", "children", c.frame})))
            if (tk::call({"winfo", "class", child}) == "Button" && tk::call({child, "cget", "-text"}) == c.text)
                button = child;
        ASSERT_NE(button, "");
        tk::call({button, "invoke"});
        const std::string win = window();
        ASSERT_NE(win, "");
        EXPECT_EQ(tk::call({"wm", "title", win}), c.title);
        // Closed before the next turn, since `window` accepts only one bulk-mapping window at a
        // time.
        tk::call({"destroy", win});
    }
}
