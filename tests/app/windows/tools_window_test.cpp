// The tools window and the two groups of the "その他" tab on the real
// control window under Xvfb: the preset commands with the real name prompt,
// the list, the sliders, the wheel and closing.
#include "app/windows/tools_window.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "app/actions/reset.h"
#include "app/actions/saving.h"
#include "app/control_window_fixture.h"
#include "app/tabs/obs_tab.h"
#include "state/presets.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Gives the widget's direct children as Tk path names, in Tk's stacking order with the lowest
// first. A widget without children gives an empty vector, which ends the recursive searches below.
std::vector<std::string> children(const std::string& widget) {
    return tk::split_list(tk::call({"winfo", "children", widget}));
}

// The first widget under `root` (itself included) whose -text (or a
// scale's -label) is `text`.
std::string find_by_text(const std::string& root, const std::string& text) {
    // Depth first: the widget itself is compared before its children, and the search stops at the
    // first match. When two widgets share a text, the one met first in stacking order is returned.
    for (const char* option : {"-text", "-label"}) {
        // Asking a widget for an option its class does not have raises a Tcl error. A plain frame
        // has no -text, for example, so the error means "not this one" and the search goes on.
        try {
            if (tk::call({root, "cget", option}) == text) return root;
        } catch (const tk::Error&) {
        }
    }
    for (const std::string& child : children(root))
        if (std::string found = find_by_text(child, text); !found.empty()) return found;
    // A Tk path is never empty, so the empty string can stand for "not found". Callers test for it
    // before they use the path.
    return "";
}

// The same search by Tk class name. It finds the first widget of that class, so it suits classes
// of which the window has one that matters, such as its combobox.
std::string find_by_class(const std::string& root, const std::string& cls) {
    if (tk::call({"winfo", "class", root}) == cls) return root;
    for (const std::string& child : children(root))
        if (std::string found = find_by_class(child, cls); !found.empty()) return found;
    return "";
}

// Drives tools windows as a user would, through their buttons, combobox and prompt, and reads
// results back from the widgets or from the presets file. Message boxes, dialog requests and
// prepared answers come from the base fixture; the name prompt is a real window and is answered by
// a timer set up here.
class ToolsWindowTest : public ControlWindowTest {
protected:
    void TearDown() override {
        // The timer's callback holds `this`. If a test ends before its prompt came up, the
        // callback would otherwise still be pending while the base fixture takes the windows down.
        tk::cancel(prompt_timer);
        ControlWindowTest::TearDown();
    }
    // Recognises the windows by class and title, because several can be open at once. The result
    // follows the order of Tk's child list.
    std::vector<std::string> tools_windows() {
        std::vector<std::string> out;
        for (const std::string& w : children("."))
            if (tk::call({"winfo", "class", w}) == "Toplevel" && tk::call({"wm", "title", w}) == "Talvenor - 便利機能")
                out.push_back(w);
        return out;
    }
    std::string open() {
        tk::call({find_by_text(utility_frame, "便利機能を開く"), "invoke"});
        // Runs pending events and idle work, so the new window is laid out and mapped before a
        // test looks at it.
        tk::update();
        // Takes the newest window, which relies on a new toplevel being last in Tk's child list.
        // Windows opened earlier may still be there.
        return tools_windows().back();
    }
    void press(const std::string& win, const std::string& text) {
        const std::string button = find_by_text(win, text);
        // A fatal assertion needs a function returning void, and it leaves this helper, not the
        // test that called it. The missing button's text is printed.
        ASSERT_FALSE(button.empty()) << text;
        tk::call({button, "invoke"});
    }
    std::string combo(const std::string& win) { return find_by_class(win, "TCombobox"); }
    // Reads what the combobox offers at this moment. That can differ from the file when another
    // window has changed it, which is why stored_names() exists beside it.
    std::vector<std::string> listed(const std::string& win) {
        return tk::split_list(tk::call({combo(win), "cget", "-values"}));
    }
    std::string selected(const std::string& win) { return tk::call({combo(win), "get"}); }
    // A ttk combobox accepts text here that is not among its values, and setting it this way sends
    // no selection event.
    void select(const std::string& win, const std::string& name) { tk::call({combo(win), "set", name}); }

    // Answers the next name prompt: types `text` and confirms, or cancels
    // (nullopt) by closing it as the window manager would.
    void answer_prompt(const std::string& win, std::optional<std::string> text) {
        // The captures are copies because the callback runs after this function has returned. The
        // timer has to be running before the button is pressed: the press does not come back until
        // the prompt is answered, and the callback fires inside the prompt's own event loop.
        prompt_timer = tk::after(30, [this, win, text] {
            for (const std::string& top : children(win)) {
                // The prompt is looked for among the window's children. A toplevel that exists but
                // is not yet mapped is passed over, so the answer is not given before the prompt
                // is on the screen.
                if (tk::call({"winfo", "class", top}) != "Toplevel" || tk::call({"winfo", "ismapped", top}) != "1")
                    continue;
                // Title and text are noted first, since either answer below destroys the prompt.
                prompts.push_back({tk::call({"wm", "title", top}), tk::call({top + ".prompt", "cget", "-text"})});
                if (!text) {
                    // Runs the script registered for the close box, so the prompt's own cancelling
                    // code is exercised instead of a bare destroy.
                    tk::call({"eval", tk::call({"wm", "protocol", top, "WM_DELETE_WINDOW"})});
                    return;
                }
                // The text is handed over as one argument, so spaces, brackets and quotes in it
                // reach the entry unchanged.
                tk::call({top + ".entry", "insert", 0, *text});
                tk::call({top + ".buttons.ok", "invoke"});
                return;
            }
            // No prompt yet: look again in another 30 ms. Each path that answers returns before
            // this line, so one call answers one prompt.
            answer_prompt(win, text);
        });
    }
    void new_preset(const std::string& win, std::optional<std::string> name) {
        // The answer is arranged before the press for the reason given in answer_prompt; the other
        // way round, the press would wait for an answer nobody gives.
        answer_prompt(win, std::move(name));
        press(win, "新規保存");
    }
    // Names as the file holds them, in file order. The combobox sorts its names, so the two are
    // compared separately: a file with "c" then "a" is listed as "a", "c".
    std::vector<std::string> stored_names() {
        const PresetsFile presets = load_presets_file();
        std::vector<std::string> names;
        for (const auto& [name, value] : presets.items()) names.push_back(name);
        return names;
    }

    // Timer of the answer still waiting for its prompt; replaced each time answer_prompt re-arms
    // itself.
    tk::TimerId prompt_timer = 0;
    std::vector<std::pair<std::string, std::string>> prompts;  // title, text
};

TEST_F(ToolsWindowTest, TheOtherTabHoldsBothGroupsInTheirPlaces) {
    // Tk reports packed widgets in packing order, so one comparison covers both the order of the
    // groups and the absence of further ones.
    EXPECT_EQ(tk::split_list(tk::call({"pack", "slaves", other_tab})),
              (std::vector<std::string>{info_frame, log_frame, utility_frame, other_tab + ".guide", reset_frame}));
    EXPECT_EQ(tk::call({utility_frame, "cget", "-text"}), "便利機能");
    EXPECT_FALSE(find_by_text(utility_frame, "プリセット・母音感度・バックアップをまとめて使えます。").empty());
    EXPECT_EQ(tk::call({reset_frame, "cget", "-text"}), "設定");

    // Declining is enough here: the title of the question proves that the button is wired to the
    // reset command, and no settings are reset.
    yes_no = {"no"};
    tk::call({find_by_text(reset_frame, "設定を初期化"), "invoke"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "設定を初期化");
}

TEST_F(ToolsWindowTest, EveryPressOpensAnotherIndependentWindow) {
    const std::string first = open();
    const std::string second = open();
    EXPECT_NE(first, second);
    EXPECT_EQ(tk::call({"wm", "transient", first}), ".");
    // No grab means the tools window does not block the control window or a second tools window.
    EXPECT_EQ(tk::call({"grab", "current"}), "");
    for (const char* text : {"① 設定プリセット", "② 母音判定の感度調整", "③ 設定バックアップ / 復元", "バックアップを保存",
                             "バックアップから復元", "閉じる", "上書き", "読み込み", "削除"})
        EXPECT_FALSE(find_by_text(first, text).empty()) << text;
}

TEST_F(ToolsWindowTest, WithNoPresetsOnlyOverwriteSaysAnything) {
    const std::string win = open();
    EXPECT_TRUE(listed(win).empty());
    EXPECT_EQ(selected(win), "");
    // With nothing selected, loading and deleting return without a word. Overwriting is the
    // command that warns, and its warning belongs to the tools window, not to the control window.
    press(win, "読み込み");
    press(win, "削除");
    EXPECT_TRUE(boxes.empty());
    press(win, "上書き");
    EXPECT_EQ(boxes, (std::vector<Box>{{"warning", "プリセット", "プリセットを選択してください。"}}));
    EXPECT_EQ(requests.at(0).option("-parent"), win);
    // Neither opening the window nor a command that had nothing to work on creates the presets
    // file.
    EXPECT_FALSE(fs::exists(PRESETS_PATH));
}

TEST_F(ToolsWindowTest, TheListIsSortedByCodePointAndTheFirstIsSelected) {
    // The file order differs from the sorted order on purpose. By code point "B" (U+0042) comes
    // before "a" (U+0061), "a" before the longer "ab", and "朝" (U+671D) last; a sort that ignores
    // case would put "B" after "ab".
    write_text(PRESETS_PATH, R"({"朝": {}, "B": {}, "a": {}, "ab": {}})");
    const std::string win = open();
    EXPECT_EQ(listed(win), (std::vector<std::string>{"B", "a", "ab", "朝"}));
    EXPECT_EQ(selected(win), "B");
}

TEST_F(ToolsWindowTest, ATrimmedNameThatExistsIsReplacedInPlaceOnlyAfterYes) {
    write_text(PRESETS_PATH, R"({"朝": {"old": 1}, "夜": {}})");
    const std::string before = read_text(PRESETS_PATH);
    const std::string win = open();

    yes_no = {"no"};
    // An ideographic space in front and an ordinary one behind. Both are removed before the name
    // is compared, so it meets the existing "朝" and the question is asked.
    new_preset(win, "\u3000朝 ");
    EXPECT_EQ(prompts.at(0), (std::pair<std::string, std::string>{"新規プリセット", "プリセット名を入力してください。"}));
    EXPECT_EQ(boxes, (std::vector<Box>{{"question", "確認", "同じ名前があります。上書きしますか？"}}));
    EXPECT_EQ(read_text(PRESETS_PATH), before);

    // Changes a setting, so that the stored preset can be recognised as the settings of this
    // moment and not as the old {"old": 1}.
    character_path_var.set("/今の.png");
    yes_no = {"yes"};
    new_preset(win, "\t朝\u3000");
    // "朝" is still first. Removing the entry and adding it again would have moved it behind "夜".
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"朝", "夜"}));
    EXPECT_EQ(load_presets_file()["朝"], collect_current_settings_data());
    EXPECT_EQ(selected(win), "朝");
}

TEST_F(ToolsWindowTest, ANameWithTclSyntaxIsStoredAsTyped) {
    const std::string win = open();
    // The file that the name below would create in the working directory if Tcl ever evaluated it
    // as a script.
    const fs::path touched = fs::current_path() / "x";
    // Holds a command substitution, a braced list, a variable, an unmatched quote and a trailing
    // backslash, each of which changes or breaks a script it is pasted into.
    const std::string name = "[exec touch x] {a b} $HOME \"q\\";
    new_preset(win, name);
    EXPECT_EQ(stored_names(), (std::vector<std::string>{name}));
    EXPECT_EQ(selected(win), name);
    EXPECT_FALSE(fs::exists(touched));

    yes_no = {"yes"};
    press(win, "削除");
    // The question shows the raw name as well, so it passes unharmed through the message box and
    // through the deletion that follows.
    EXPECT_EQ(boxes.back().message, "「" + name + "」を削除しますか？");
    EXPECT_TRUE(stored_names().empty());
}

TEST_F(ToolsWindowTest, ABlankOrCancelledNameEndsQuietly) {
    const std::string win = open();
    new_preset(win, " \u3000\t");
    new_preset(win, std::nullopt);
    new_preset(win, "");
    // Three prompts were shown, so each attempt got as far as asking. White space alone is trimmed
    // to an empty name and ends like a cancelled prompt or an empty one: no message and no file.
    EXPECT_EQ(prompts.size(), 3u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(PRESETS_PATH));
}

TEST_F(ToolsWindowTest, DeletingMovesTheSelectionToTheFirstRemainingName) {
    write_text(PRESETS_PATH, R"({"c": {}, "a": {}, "b": {}})");
    const std::string win = open();
    // The middle name tells two behaviours apart: after deleting "b" the first remaining name is
    // "a", while the next one would be "c".
    select(win, "b");
    yes_no = {"no"};
    press(win, "削除");
    EXPECT_EQ(stored_names().size(), 3u);

    // The single "no" was used up by the press before. This press and the two below are answered
    // with yes, without setting it again.
    press(win, "削除");
    // The file keeps its own order "c", "a" while the list shows "a", "c"; the selection follows
    // the list.
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(listed(win), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(selected(win), "a");
    press(win, "削除");
    press(win, "削除");
    EXPECT_TRUE(listed(win).empty());
    EXPECT_EQ(selected(win), "");
    // Deleting the last preset leaves an empty object in the file; the file itself is not removed.
    EXPECT_EQ(read_text(PRESETS_PATH), "{}");
}

TEST_F(ToolsWindowTest, TwoWindowsWorkOnTheFileNotOnTheirLists) {
    write_text(PRESETS_PATH, R"({"朝": {"obs_mode": true}, "夜": {}})");
    const std::string first = open();
    const std::string second = open();
    select(first, "朝");
    select(second, "朝");
    press(second, "削除");
    // The first window has not noticed the deletion: its list is read again by its own commands,
    // not when another window writes. "夜" (U+591C) sorts before "朝" (U+671D), although the file
    // had them the other way round.
    EXPECT_EQ(listed(first), (std::vector<std::string>{"夜", "朝"}));

    obs_mode_var.set(false);
    // The selected preset is gone from the file, so nothing is applied and the status line stays.
    // The list is brought up to date, but the name remains in the box.
    press(first, "読み込み");
    EXPECT_FALSE(obs_mode_var.get());
    EXPECT_EQ(status_var.get(), "準備完了");
    EXPECT_EQ(listed(first), (std::vector<std::string>{"夜"})) << "what the file holds now";
    EXPECT_EQ(selected(first), "朝");

    // That remaining name can still be written. It is a new entry for the file now, so it is added
    // at the end, after "夜".
    press(first, "上書き");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"夜", "朝"}));
    EXPECT_EQ(selected(first), "朝");
}

TEST_F(ToolsWindowTest, AFailedChangeIsToldAndLoggedAndTheFileStaysWhole) {
    const std::string small = R"({"朝": {"old": 1}, "夜": {}})";
    // Read in a moment; written indented, tens of megabytes.
    const std::string unfolding = R"({"朝": {"old": 1}, "夜": )" + unfolding_lists(2000, 200) + "}";
    const char* const SAVE[] = {"プリセットを保存できません", "プリセットを保存できませんでした。\n\n", "プリセット保存失敗"};
    const char* const DELETE[] = {"プリセットを削除できません", "プリセットを削除できませんでした。\n\n", "プリセット削除失敗"};
    // One way for a change to fail. The texts are shared per command, because new and overwrite
    // report the same saving error while delete has its own.
    struct Case {
        const char* name;
        const char* button;
        const char* folder;       // the folder standing where a file goes; none: text in a spin box, or past the bound
        bool past_bound;          // presets.json holds presets that unfold past the bound once written
        const char* const* told;  // box title, start of its text, log record
    };
    // Deleting has no spin box case: it does not collect the current settings, so unreadable text
    // in a spin box cannot stop it.
    for (const Case& c : {Case{"new, spin box", "新規保存", nullptr, false, SAVE},
                          Case{"new, temporary file", "新規保存", "presets.tmp", false, SAVE},
                          Case{"new, presets.json", "新規保存", "presets.json", false, SAVE},
                          Case{"new, past the bound", "新規保存", nullptr, true, SAVE},
                          Case{"overwrite, spin box", "上書き", nullptr, false, SAVE},
                          Case{"overwrite, temporary file", "上書き", "presets.tmp", false, SAVE},
                          Case{"overwrite, past the bound", "上書き", nullptr, true, SAVE},
                          Case{"delete, temporary file", "削除", "presets.tmp", false, DELETE},
                          Case{"delete, past the bound", "削除", nullptr, true, DELETE}}) {
        SCOPED_TRACE(c.name);
        // With a folder in place of presets.json there is nothing to read. The list is then empty
        // and no preset can be selected, which the checks below allow for.
        const bool folder_at_presets = c.folder && std::string(c.folder) == "presets.json";
        const std::string& presets = c.past_bound ? unfolding : small;
        // The round before may have left a file here, so each round starts without one.
        fs::remove_all(PRESETS_PATH);
        if (!folder_at_presets) write_text(PRESETS_PATH, presets);
        // A folder standing at the path makes writing or replacing a file there fail, whatever
        // rights the user running the tests has. Without a folder or an oversized file, the
        // failure comes from "abc", which cannot be read as a number when the settings are
        // collected.
        if (c.folder) fs::create_directories(DATA_DIR / c.folder);
        else if (!c.past_bound) blink_min_interval_var.set_obj(tk::to_obj("abc"));
        // Opened after the file is in place, because the window reads its list when it opens.
        const std::string win = open();
        if (!folder_at_presets) select(win, "朝");
        boxes.clear();
        requests.clear();
        // Marks the end of the log, so new_log() below returns what this round adds and not the
        // errors of earlier rounds.
        log_offset = fs::file_size(LOG_PATH);
        if (std::string(c.button) == "新規保存") new_preset(win, "昼");
        else press(win, c.button);

        ASSERT_FALSE(boxes.empty());
        // The last box, since deleting asks its question before the error is told.
        const Box& box = boxes.back();
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, c.told[0]);
        EXPECT_TRUE(box.message.starts_with(c.told[1])) << box.message;
        if (c.past_bound) {
            // The message is compared whole: the fixed start, the reason with its bound, and the
            // path of the presets file.
            EXPECT_EQ(box.message,
                      std::string(c.told[1]) + "ファイルが大きすぎて書き込めません（8 MBまで）: " + PRESETS_PATH.string());
        } else if (!c.folder) {
            EXPECT_EQ(box.message, std::string(c.told[1]) + "「瞬きする間隔」の「最短」の値を読み取れません: 数値を入力してください。");
        }
        EXPECT_EQ(requests.back().option("-parent"), win);
        EXPECT_NE(new_log().find(std::string("ERROR | ") + c.told[2]), std::string::npos) << new_log();
        if (folder_at_presets) {
            // The obstructing folder is still there and nothing was put into it.
            EXPECT_TRUE(fs::is_empty(PRESETS_PATH));
            EXPECT_TRUE(listed(win).empty());
        } else {
            // Compared as text, not as JSON, so even a rewrite with the same contents but other
            // indentation would be noticed.
            EXPECT_EQ(read_text(PRESETS_PATH), presets);
            EXPECT_EQ(listed(win), (std::vector<std::string>{"夜", "朝"}));
        }

        // Undoes the obstacle of this round: a readable number is put back, the folder goes, and
        // the window is closed before the next round opens its own.
        blink_min_interval_var.set(2.5);
        if (c.folder) fs::remove_all(DATA_DIR / c.folder);
        press(win, "閉じる");
    }
}

TEST_F(ToolsWindowTest, AnUnreadableFileIsKeptAsideByTheNextChange) {
    // JSON cut off inside a string, as an interrupted write could leave it.
    write_text(PRESETS_PATH, "{\"朝\": {\"cut off");
    const std::string win = open();
    // Opening the window on such a file lists nothing. The file stays where it is until a change
    // has to write a new one.
    EXPECT_TRUE(listed(win).empty());
    new_preset(win, "夜");
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"夜"}));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(DATA_DIR))
        if (entry.path().filename().string().starts_with("presets.json.unreadable-")) kept.push_back(entry.path());
    // One copy for one change. It holds the original bytes, so the user can still get at the old
    // presets, and the new file starts with "夜" alone.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), "{\"朝\": {\"cut off");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ToolsWindowTest, AnUnreadableFileThatCannotBeKeptAsideStopsTheChangeAndIsTold) {
    // The kept copy's name adds ".unreadable-<date-time>" (27 bytes) to this
    // 245-byte name: past the 255 bytes a name may have, so the move fails.
    const fs::path saved = PRESETS_PATH;
    PRESETS_PATH = DATA_DIR / (std::string(240, 'p') + ".json");
    const std::string unreadable = "{\"朝\": {\"obs_mode\": tr";
    write_text(PRESETS_PATH, unreadable);
    // Shows that the 245-byte name is itself allowed. The failure below therefore comes from the
    // longer name of the kept copy, not from this one.
    ASSERT_EQ(read_text(PRESETS_PATH), unreadable);
    const std::string win = open();
    new_preset(win, "夜");

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "プリセットを保存できません");
    EXPECT_NE(boxes[0].message.find("読み込めないプリセットファイルを退避できません"), std::string::npos)
        << boxes[0].message;
    // The system's own reason is passed on to the user, so the message tells this failure from,
    // say, a full disk.
    EXPECT_NE(boxes[0].message.find(std::strerror(ENAMETOOLONG)), std::string::npos) << boxes[0].message;
    EXPECT_NE(new_log().find("ERROR | プリセット保存失敗"), std::string::npos) << new_log();
    EXPECT_EQ(read_text(PRESETS_PATH), unreadable);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(DATA_DIR)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The log and the untouched file are all that is in the folder: no temporary file and no
    // partial copy. Directory order is unspecified, hence the sort; "T" (0x54) comes before "p"
    // (0x70).
    EXPECT_EQ(left, (std::vector<std::string>{"Talvenor.log", PRESETS_PATH.filename().string()}));
    // The path is a global that later tests in the same process use too.
    PRESETS_PATH = saved;
}

// The list was read while the file was good; the file broke afterwards.
TEST_F(ToolsWindowTest, LoadingAFileThatCannotBeReadIsToldAndAppliesNothing) {
    // Four ways to be unreadable: JSON cut short, an empty file, a byte order mark before valid
    // JSON, and a key that is not valid UTF-8.
    for (const char* bytes : {"{\"朝\": {\"obs_mode\": tr", "", "\xEF\xBB\xBF{}", "{\"\xff\": {}}"}) {
        SCOPED_TRACE(bytes);
        write_text(PRESETS_PATH, R"({"朝": {"obs_mode": true}})");
        const std::string win = open();
        ASSERT_EQ(selected(win), "朝");
        // Replaces the file behind the window's back, so the name is still selected when the load
        // button is pressed.
        write_text(PRESETS_PATH, bytes);
        obs_mode_var.set(false);
        boxes.clear();
        requests.clear();
        log_offset = fs::file_size(LOG_PATH);
        press(win, "読み込み");

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, "error");
        EXPECT_EQ(boxes[0].title, "プリセットを読み込めません");
        EXPECT_TRUE(boxes[0].message.starts_with("プリセットを読み込めませんでした。\n\n")) << boxes[0].message;
        EXPECT_EQ(requests[0].option("-parent"), win);
        std::vector<std::string> errors;
        for (const std::string& record : new_records())
            if (record.starts_with("ERROR | ")) errors.push_back(record);
        // Exactly one error record, so the failure is not logged a second time on its way up.
        EXPECT_EQ(errors, std::vector<std::string>{"ERROR | プリセット読み込み失敗"});
        EXPECT_FALSE(obs_mode_var.get());
        EXPECT_EQ(status_var.get(), "準備完了");
        // The list is emptied and the selection cleared. This differs from a preset that is merely
        // missing from a readable file, where the name stays in the box.
        EXPECT_TRUE(listed(win).empty());
        EXPECT_EQ(selected(win), "");
        // Loading leaves a broken file in place with its bytes unchanged; moving it aside is left
        // to the commands that write.
        EXPECT_EQ(read_text(PRESETS_PATH), bytes);
        press(win, "閉じる");
    }
}

TEST_F(ToolsWindowTest, LoadingAppliesWithoutSavingAndNamesThePresetOnlyOnSuccess) {
    write_text(PRESETS_PATH, R"({"朝": {"obs_mode": true, "mouth_images": [{"path": "/朝.png"}]},
                                 "壊れ": {"background_color": [1]}, "数": 5})");
    const std::string win = open();
    // "壊れ" is an object with a background colour of the wrong form, and "数" is a bare number
    // instead of an object. Each gives one message, and neither name reaches the status line.
    select(win, "壊れ");
    press(win, "読み込み");
    EXPECT_EQ(boxes.at(0).title, "設定を読み込めません");
    EXPECT_EQ(status_var.get(), "準備完了");
    select(win, "数");
    press(win, "読み込み");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(status_var.get(), "準備完了");

    select(win, "朝");
    press(win, "読み込み");
    // Still the two boxes from before: a successful load reports itself in the status line alone.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(status_var.get(), "プリセット読み込み: 朝");
    EXPECT_TRUE(obs_mode_var.get());
    EXPECT_EQ(mouth_rows.at(0)->path_var.get(), "/朝.png");
    // The values are now in the control window's variables, but the settings file was not written.
    // Keeping them is a separate act of saving.
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
}

TEST_F(ToolsWindowTest, TheSlidersMoveTheSharedVariablesAndThePreviewAtOnce) {
    const std::string first = open();
    const std::string second = open();
    const std::string scale = find_by_text(first, "母音判定感度");
    ASSERT_EQ(tk::call({"winfo", "class", scale}), "Scale");
    EXPECT_EQ(tk::call({scale, "cget", "-from"}), "0.5");
    EXPECT_EQ(tk::call({scale, "cget", "-to"}), "2.0");
    EXPECT_EQ(tk::call({scale, "cget", "-resolution"}), "0.05");
    // 1.55 is 31 steps of 0.05, so the slider's rounding leaves it as it is and the comparisons
    // below can expect this very value.
    tk::call({scale, "set", 1.55});
    tk::update();
    EXPECT_DOUBLE_EQ(vowel_sensitivity_var.get(), 1.55);
    // Both windows show the same variable, so the second slider follows without being told by the
    // first window.
    EXPECT_EQ(tk::call({find_by_text(second, "母音判定感度"), "get"}), "1.55");
    {
        // `shared` is read under its lock. The block ends before more Tk events are run, so the
        // lock is not held while handlers do their work.
        std::lock_guard lock(state_lock);
        EXPECT_DOUBLE_EQ(shared.vowel_sensitivity, 1.55);
    }
    tk::call({find_by_text(second, "無音判定しきい値"), "set", 0.02});
    tk::update();
    EXPECT_DOUBLE_EQ(vowel_silence_threshold_var.get(), 0.02);

    press(first, "閉じる");
    press(second, "閉じる");
    // The variables belong to the program, not to the window, so the value outlives both windows.
    EXPECT_DOUBLE_EQ(vowel_sensitivity_var.get(), 1.55);
    EXPECT_TRUE(tools_windows().empty());
}

// Values beyond every slider's range: the vowel tab's spin box and a stored
// file give the vowel settings any number, and a row may be placed anywhere.
class BeyondTheSlidersTest : public ToolsWindowTest {
protected:
    // The control window starts with these values. The sensitivity slider ends at 2.0 and the
    // value is 3.0; the mouth row likewise stands beyond its sliders.
    SettingsData start_settings() override {
        SettingsData s = default_settings();
        s["vowel_sensitivity"] = 3.0;
        s["vowel_silence_threshold"] = 0.05;
        s["mouth_images"] = json::array(
            {json{{"path", ""}, {"min", 0.0}, {"max", 0.1}, {"x", 500}, {"y", -400}, {"width", 400}}});
        return s;
    }
};

// Collects each matching widget in the tree, where find_by_class stops at the first. Starting at
// "." it reaches open tools windows too, since toplevels are children of the root.
void scales_under(const std::string& widget, std::vector<std::string>& found) {
    if (tk::call({"winfo", "class", widget}) == "Scale") found.push_back(widget);
    for (const std::string& child : children(widget)) scales_under(child, found);
}

// A Tk scale forces a linked variable into its own range and step and writes the result back.
// Linked directly, a sensitivity of 3.0 would become 2.0 just by opening the window, and the
// user's setting would be lost without a touch.
TEST_F(BeyondTheSlidersTest, NoSliderWritesItsVariableUntilItIsMoved) {
    open();
    struct Case {
        const tk::Var& var;
        const char* stored;
        double moved_to;
        const char* moved;  // the variable's text after the move
    };
    const Case cases[] = {
        {vowel_sensitivity_var, "3.0", 1.55, "1.55"}, {vowel_silence_threshold_var, "0.05", 0.02, "0.02"},
        {mouth_x_var, "500", -20, "-20"},              {mouth_y_var, "-400", 30, "30"},
        {mouth_width_var, "400", 160, "160"},
    };
    // Every slider of the program, the tools window's included, is one of these.
    std::vector<std::string> scales;
    scales_under(".", scales);
    std::map<std::string, std::string> scale_of;
    for (const std::string& scale : scales) {
        const std::string shown = tk::call({scale, "cget", "-variable"});
        // The variable itself, or one of the scale's own named after it.
        const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) {
            return shown == c.var.name() || shown.starts_with(c.var.name() + "_shown#");
        });
        // A slider missing from the table fails here, so a newly added one has to be entered above
        // and put through the same checks.
        ASSERT_NE(c, std::end(cases)) << scale << " shows " << shown;
        scale_of[c->var.name()] = scale;
    }
    // The other direction: each variable in the table has been matched to a slider.
    EXPECT_EQ(scale_of.size(), std::size(cases));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.var.name());
        EXPECT_EQ(c.var.text(), c.stored) << "once the windows are open";
        // Typed into a spin box, or applied from a file.
        for (const char* text : {"", ".", "0.0.", "-1000", "1000"}) {
            // Sets raw text and not a number, so half-typed input such as "." or "" can be tried
            // as well as numbers far out of range. The following update gives a slider its chance
            // to write back, and the text must be untouched afterwards.
            c.var.set_obj(tk::to_obj(text));
            tk::update();
            EXPECT_EQ(c.var.text(), text);
        }
        c.var.set_obj(tk::to_obj(c.stored));
    }
    // Checks the same promise at the level of what would be saved, for the shared settings and for
    // the mouth row.
    const SettingsData record = collect_current_settings_data();
    EXPECT_EQ(record["vowel_sensitivity"], 3.0);
    EXPECT_EQ(record["vowel_silence_threshold"], 0.05);
    EXPECT_EQ(record["mouth_width"], 400);
    EXPECT_EQ(record["mouth_images"][0], (json{{"path", ""}, {"min", 0.0}, {"max", 0.1}, {"x", 500}, {"y", -400},
                                              {"width", 400}}));

    for (const Case& c : cases) {
        tk::call({scale_of[c.var.name()], "set", c.moved_to});
        tk::update();
        // Once moved, a slider does write. The text is compared to catch the number's form too:
        // -20 for a position, not -20.0.
        EXPECT_EQ(c.var.text(), c.moved) << c.var.name();
    }
    EXPECT_EQ(collect_current_settings_data()["mouth_images"][0],
              (json{{"path", ""}, {"min", 0.0}, {"max", 0.1}, {"x", -20}, {"y", 30}, {"width", 160}}));
}

TEST_F(ToolsWindowTest, TheWheelScrollsTheWindowThePointerEnteredAndLeavingUnbindsIt) {
    // Counted before the window opens and compared at the end, to find handler commands that
    // closing left registered with Tcl.
    const std::string commands_before = tk::call({"llength", tk::call({"info", "commands"})});
    const std::string win = open();
    // 200 pixels are too few for the contents, so there is something to scroll.
    tk::call({"wm", "geometry", win, "700x200"});
    tk::update();
    const std::string canvas = find_by_class(win, "Canvas");
    tk::call({"event", "generate", canvas, "<Enter>"});
    EXPECT_NE(tk::call({"bind", "all", "<MouseWheel>"}), "");
    // The view starts at the top. The second fraction depends on the layout, so it is taken from
    // the canvas itself and only the first one, 0.0, is really tested.
    EXPECT_EQ(tk::call({canvas, "yview"}), "0.0 " + tk::split_list(tk::call({canvas, "yview"}))[1]);
    // A delta of -30 is a quarter of a usual wheel notch of 120. It still has to move the view
    // down by one unit.
    tk::call({"event", "generate", canvas, "<MouseWheel>", "-delta", -30});
    tk::update();
    EXPECT_NE(tk::split_list(tk::call({canvas, "yview"}))[0], "0.0");

    // The binding is on "all" and would go on catching the wheel over other windows, so leaving
    // has to remove it, including the button events X11 uses for the wheel.
    tk::call({"event", "generate", win, "<Leave>"});
    EXPECT_EQ(tk::call({"bind", "all", "<MouseWheel>"}), "");
    EXPECT_EQ(tk::call({"bind", "all", "<Button-4>"}), "");

    tk::call({"event", "generate", canvas, "<Enter>"});
    // Closes while the pointer is still inside, with no <Leave> before it. Closing must remove the
    // binding by itself, or it would go on calling a canvas that is gone.
    tk::call({"eval", tk::call({"wm", "protocol", win, "WM_DELETE_WINDOW"})});
    EXPECT_EQ(tk::call({"bind", "all", "<MouseWheel>"}), "");
    EXPECT_TRUE(tools_windows().empty());
    // Nothing of the window outlives it: its handlers went with it.
    EXPECT_EQ(tk::call({"llength", tk::call({"info", "commands"})}), commands_before);
}

TEST_F(ToolsWindowTest, NoWayOfClosingLeavesACommandOrAVariableBehind) {
    struct Case {
        const char* name;
        // What is done between opening and closing. The prompt cases matter because the prompt
        // brings handlers and variables of its own.
        std::function<void(const std::string& win)> use;
        bool close_box;  // else "閉じる"
    };
    const Case cases[] = {
        {"閉じる", [](const std::string&) {}, false},
        {"the close box", [](const std::string&) {}, true},
        {"a name typed into the prompt", [this](const std::string& win) { new_preset(win, "朝"); }, false},
        {"the prompt cancelled", [this](const std::string& win) { new_preset(win, std::nullopt); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto open_and_close = [&] {
            const std::string win = open();
            c.use(win);
            if (c.close_box) tk::call({"eval", tk::call({"wm", "protocol", win, "WM_DELETE_WINDOW"})});
            else press(win, "閉じる");
            tk::update();
        };
        open_and_close();  // what Tk loads on first use stays
        const auto before = tcl_name_counts();
        // Five more rounds make even a single name left behind per round show up as a difference
        // of five.
        for (int i = 0; i < 5; ++i) open_and_close();
        EXPECT_EQ(tcl_name_counts(), before);
        EXPECT_TRUE(tools_windows().empty());
    }
}

TEST_F(ToolsWindowTest, ARestoreFromTheWindowRefreshesItsList) {
    write_text(PRESETS_PATH, R"({"a": {}, "b": {}})");
    const std::string win = open();
    select(win, "b");
    // "b" is in both the old presets and the backup, while "a" disappears and "c" is new. This
    // shows that the list is replaced and the selection kept when its name survives.
    const fs::path file = g_base / "backup.json";
    write_text(file, R"({"settings": {}, "presets": {"c": {}, "b": {}}})");
    // The path the file dialog answers with when the restore command asks for a backup.
    file_answer = file.string();
    press(win, "バックアップから復元");
    EXPECT_EQ(listed(win), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(selected(win), "b");
    EXPECT_EQ(boxes.back().title, "復元完了");
}

TEST(ToolsWheelUnits, AtLeastOneUnitInTheWheelsDirection) {
    // Positive units scroll down, so the sign is turned round. The size is the number of whole 120
    // steps: 360 gives -3 and -240 gives 2. For 60 or -119 that would be zero and is raised to one
    // unit; a delta of 0 counts as down.
    const std::pair<int, int> cases[] = {{120, -1}, {-240, 2}, {60, -1}, {-30, 1}, {0, 1}, {360, -3}, {-119, 1}};
    for (const auto& [delta, units] : cases) EXPECT_EQ(tools_wheel_units(delta), units) << delta;
}

TEST(TrimPresetName, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"\u3000朝 ", "朝"},           {"\t\n朝\r\v\f", "朝"},   {"\u00a0a b\u2003", "a b"},
        {" \u3000\u2028 ", ""},         {"朝\u3000夜", "朝\u3000夜"}, {"\u200b朝", "\u200b朝"},
        {"\x1c" "x" "\x1f", "x"},       {"\xff ", "\xff"},         {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_preset_name(in), out) << in;
}

}  // namespace
