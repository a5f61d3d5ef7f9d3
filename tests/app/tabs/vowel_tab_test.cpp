// The vowel tab, and the picture grids and placement editors that it shares
// with the blink tab, as start-up builds them under a private X server.
#include "app/tabs/vowel_tab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tabs/blink_tab.h"
#include "app/tabs/vowel_calibration_group.h"
#include "app/tabs/vowel_groups.h"
#include "app/tabs/vowel_panels.h"
#include "app/startup.h"
#include "app/window.h"
#include "assets/picture_files.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace {

using Frames = std::vector<std::string>;

// Base for the tests below. SetUp stops short of building the tabs, so a test can change settings
// first; each test then calls build_tabs() itself before it looks at a widget. Widgets without a
// name of their own are found by their grid cell through at().
class VowelTabTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        // From here a file dialog is answered from dialog_answer, and what it was asked for is
        // kept in requests.
        record_dialogs();
    }
    // Builds the top of the window, then the tabs. The reload signal is cleared last, so a later
    // is_set() speaks of what the test did and not of the building.
    void build_tabs() {
        build_control_window_top();
        build_blink_and_vowel_tabs();
        reload_event.clear();
    }
    static std::string cget(const std::string& widget, const char* option) {
        return tk::call({widget, "cget", option});
    }
    // One option of `grid info` or `pack info`.
    static std::string info(const char* manager, const std::string& widget, const std::string& option) {
        // Tk answers with a flat list of options and values in turn, so the loop goes in twos and
        // compares only the even places. `option` needs its leading dash. A widget that the
        // manager doesn't hold gives an empty list and so "?", which can't be mistaken for an
        // empty value.
        const auto fields = tk::split_list(tk::call({manager, "info", widget}));
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
            if (fields[i] == option) return fields[i + 1];
        return "?";
    }
    // The widget gridded at (row, column) of `frame`, or "" when none.
    static std::string at(const std::string& frame, int row, int column) {
        // Two widgets in one cell also give "", so a result other than "" means exactly one widget
        // there.
        const auto found = tk::split_list(tk::call({"grid", "slaves", frame, "-row", row, "-column", column}));
        return found.size() == 1 ? found[0] : "";
    }
};

TEST_F(VowelTabTest, GroupsAsBuiltWithTheWholePictureGroupsHidden) {
    build_tabs();
    struct Group {
        const std::string& frame;
        const char* title;
    };
    // In packing order from top to bottom, since the comparison below is of the whole list.
    const Group shown[] = {
        {vowel_mode_frame, "母音認識"},
        {vowel_calibration_frame, "5母音キャリブレーション"},
        {vowel_render_mode_frame, "口パク方式"},
        {vowel_bulk_frame, "画像の一括読み込み"},
        {vowel_threshold_frame, "無音判定"},
        {vowel_images_frame, "口画像"},
        {vowel_adjust_frame, "口パーツ方式：位置・大きさ（画像ごとに個別保存）"},
    };
    Frames order;
    for (const Group& g : shown) {
        order.push_back(g.frame);
        EXPECT_EQ(cget(g.frame, "-text"), g.title);
    }
    // Equality of the full list also proves that nothing else is packed in the tab, the two
    // whole-picture groups included.
    EXPECT_EQ(tk::split_list(tk::call({"pack", "slaves", vowel_tab})), order);
    EXPECT_EQ(info("pack", vowel_bulk_frame, "-pady"), "0 6");
    EXPECT_EQ(cget(full_vowel_images_frame, "-text"), "完成画像方式：キャラクター差分");
    EXPECT_EQ(cget(full_vowel_adjust_frame, "-text"), "完成画像方式：位置・大きさ（画像ごとに個別保存）");
    // An empty manager means that the frame exists but is not laid out; winfo would raise an error
    // for a frame that was never made.
    for (const std::string* hidden : {&full_vowel_images_frame, &full_vowel_adjust_frame})
        EXPECT_EQ(tk::call({"winfo", "manager", *hidden}), "");

    // The draw-mode switch acts through its variable alone.
    tk::call({vowel_render_mode_frame + ".full", "invoke"});
    EXPECT_EQ(vowel_render_mode_var.get(), "full");
    // Place 5, counted from 0, is where vowel_images_frame stood before the switch: the
    // whole-picture grid takes over its position and is not added at the end.
    EXPECT_EQ(tk::split_list(tk::call({"pack", "slaves", vowel_tab}))[5], full_vowel_images_frame);
    EXPECT_TRUE(reload_event.is_set());
}

// For each grid, checks the layout and then presses every row's button with a different file as
// the answer. The final loop reads all the paths again, to catch a row that wrote over another's.
TEST_F(VowelTabTest, EachPictureGridRowPicksForItsOwnVowel) {
    build_tabs();
    TempFolder folder;
    struct Grid {
        const std::string& frame;
        const VowelMap<tk::StringVar>& paths;
        int first_row;
        const char* description_start;  // "" for none
        const char* dialog_title;
    };
    // first_row is 1 where a description takes up row 0, and 0 where the pictures start at the
    // top.
    const Grid grids[] = {
        {full_blink_vowel_images_frame, full_blink_vowel_path_vars, 1, "完成画像方式で使う、目を閉じた差分",
         "目を閉じた完成画像を選択"},
        {vowel_images_frame, vowel_path_vars, 0, "", "口画像を選択"},
        {full_vowel_images_frame, full_vowel_path_vars, 1, "口閉じ・あ・い・う・え・お の「キャラクター全体",
         "完成したキャラクター画像を選択"},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.frame);
        const std::string description = at(g.frame, 0, 0);
        if (*g.description_start) {
            ASSERT_NE(description, "");
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(cget(description, "-text").rfind(g.description_start, 0), 0u);
            EXPECT_EQ(info("grid", description, "-columnspan"), "3");
        }
        // The column with the path takes the spare width when the window grows.
        EXPECT_EQ(tk::call({"grid", "columnconfigure", g.frame, 1, "-weight"}), "1");
        for (std::size_t k = 0; k < VOWEL_UI_ITEMS.size(); ++k) {
            const auto [key, shown] = VOWEL_UI_ITEMS[k];
            // With a description above, item k = 2 is in row 1 + 2 = 3; without one it is in row
            // 2.
            const int row = g.first_row + int(k);
            SCOPED_TRACE(std::string(shown));
            ASSERT_NE(at(g.frame, row, 0), "");
            EXPECT_EQ(cget(at(g.frame, row, 0), "-text"), shown);
            EXPECT_EQ(cget(at(g.frame, row, 1), "-textvariable"), g.paths[index_of(key)].name());
            const std::string button = at(g.frame, row, 2);
            EXPECT_EQ(cget(button, "-text"), "選択");

            // The space, brackets and dollar sign would be split or substituted if the path were
            // ever evaluated as Tcl, so it must come back unchanged. The key in the name makes
            // each row's file different.
            dialog_answer = folder.file(std::string(name_of(key)) + " [x] $HOME.png");
            write_picture(dialog_answer, PictureKind::png);
            reload_event.clear();
            tk::call({button, "invoke"});
            // Stops the test here if no dialog was opened, as back() on an empty list is
            // undefined.
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().option("-title"), g.dialog_title);
            EXPECT_EQ(g.paths[index_of(key)].get(), dialog_answer);
            EXPECT_TRUE(reload_event.is_set());
        }
        // No row picked for another's key: each path holds its own vowel's file.
        for (VowelKey key : VOWEL_KEYS)
            EXPECT_EQ(g.paths[index_of(key)].get(), folder.file(std::string(name_of(key)) + " [x] $HOME.png"));
    }
}

// What differs between the three placement editors, so that the same checks run on each.
// References and member pointers are kept instead of values: the table is initialised before any
// test runs, and the names and states must be read at the time of the check.
struct EditorCase {
    const char* name;
    const std::string& frame;
    const TransformEditor& editor;
    const std::string& combo;
    const tk::BoolVar& pin;
    bool SharedSettings::*pin_in_snapshot;
    std::string SharedSettings::*key_in_snapshot;
    VowelTransformMap SharedSettings::*store_in_snapshot;
    const char* pin_text;
    // Both positions run from -limit to limit, the width from 10 to max_width.
    int limit, max_width;
    // Whether the editor has a further widget in row 6.
    bool note;
};

const EditorCase EDITORS[] = {
    {"eyes closed", full_blink_vowel_adjust_frame, full_blink_vowel_editor, full_blink_vowel_adjust_combo,
     full_blink_vowel_adjust_mode_var, &SharedSettings::full_blink_vowel_adjust_mode,
     &SharedSettings::full_blink_vowel_adjust_key, &SharedSettings::full_blink_vowel_transforms,
     "この目閉じ差分を固定表示して位置を調整する", 1000, 2000, false},
    {"whole vowel pictures", full_vowel_adjust_frame, full_vowel_editor, full_vowel_adjust_combo,
     full_vowel_adjust_mode_var, &SharedSettings::full_vowel_adjust_mode, &SharedSettings::full_vowel_adjust_key,
     &SharedSettings::full_vowel_transforms, "この完成画像を固定表示して位置を調整する", 1000, 2000, true},
    {"mouth parts", vowel_adjust_frame, vowel_editor, vowel_adjust_combo, vowel_adjust_mode_var,
     &SharedSettings::vowel_adjust_mode, &SharedSettings::vowel_adjust_key, &SharedSettings::vowel_transforms,
     "この口画像を固定表示して位置を調整する", 500, 500, true},
};

TEST_F(VowelTabTest, EditorsHaveTheirChooserRangesAndButtons) {
    build_tabs();
    for (const EditorCase& e : EDITORS) {
        SCOPED_TRACE(e.name);
        const std::string pin = at(e.frame, 0, 0);
        EXPECT_EQ(cget(pin, "-text"), e.pin_text);
        EXPECT_EQ(at(e.frame, 1, 1), e.combo);
        EXPECT_EQ(cget(e.combo, "-values"), "closed a i u e o");
        // The user can choose from the list but not type a key that isn't in it.
        EXPECT_EQ(cget(e.combo, "-state"), "readonly");
        EXPECT_EQ(cget(e.combo, "-textvariable"), e.editor.key_var->name());

        struct Row {
            int row;
            const char* label;
            const tk::IntVar& field;
            int from, to;
            const char* left;
            const char* right;
        };
        const Row rows[] = {
            {2, "左右", *e.editor.x, -e.limit, e.limit, "← 左", "右 →"},
            {3, "上下", *e.editor.y, -e.limit, e.limit, "↑ 上", "下 ↓"},
            {4, "幅", *e.editor.width, 10, e.max_width, "－ 小", "大 ＋"},
        };
        for (const Row& r : rows) {
            EXPECT_EQ(cget(at(e.frame, r.row, 0), "-text"), r.label);
            const std::string spin = at(e.frame, r.row, 1);
            EXPECT_EQ(cget(spin, "-textvariable"), r.field.name());
            // Compared as numbers, so "-500" and "-500.0" are both accepted for -500.
            EXPECT_EQ(std::stod(cget(spin, "-from")), r.from);
            EXPECT_EQ(std::stod(cget(spin, "-to")), r.to);
            EXPECT_EQ(cget(at(e.frame, r.row, 2), "-text"), r.left);
            EXPECT_EQ(cget(at(e.frame, r.row, 3), "-text"), r.right);
        }
        EXPECT_NE(at(e.frame, 5, 0), "");
        EXPECT_EQ(at(e.frame, 6, 0) != "", e.note);

        // The pin refreshes the snapshot (through its trace and its command).
        tk::call({pin, "invoke"});
        EXPECT_TRUE(e.pin.get());
        // Held until the end of this pass, so it is released before the next editor's pin is
        // invoked.
        std::lock_guard lock(state_lock);
        EXPECT_TRUE(shared.*e.pin_in_snapshot);
    }
}

// Follows one picture, "a", from its stored values to the edit fields and back. The fields count y
// upwards and the store counts it downwards, so y changes sign each way. x goes 10 to 11, stored y
// -100 to -101 and back, and width 11 to 10, which ends as {11, -100, 10}.
TEST_F(VowelTabTest, ChoosersButtonsAndArrowsStoreThroughTheEditFields) {
    build_tabs();
    for (const EditorCase& e : EDITORS) {
        SCOPED_TRACE(e.name);
        // A reference into the store, so the later reads of `a` see what the buttons wrote.
        TransformVars& a = (*e.editor.store)[index_of(VowelKey::a)];
        a.x.set(10);
        a.y.set(-100);
        a.width.set(11);

        // Choosing shows the picture's values and names it in the snapshot.
        tk::call({e.combo, "set", "a"});
        // The combobox's `set` command writes the variable but sends no <<ComboboxSelected>>, so
        // the loading checked here has to follow from the variable.
        EXPECT_EQ(e.editor.key_var->get(), "a");
        EXPECT_EQ(e.editor.y->get(), 100);
        {
            std::lock_guard lock(state_lock);
            EXPECT_EQ(shared.*e.key_in_snapshot, "a");
        }

        tk::call({at(e.frame, 3, 2), "invoke"});  // ↑ 上
        EXPECT_EQ(e.editor.y->get(), 101);
        EXPECT_EQ(a.y.get(), -101);
        tk::call({at(e.frame, 4, 2), "invoke"});  // － 小
        EXPECT_EQ(e.editor.width->get(), 10);
        tk::call({at(e.frame, 4, 2), "invoke"});
        // The second press finds the width at its floor of 10 and leaves it there.
        EXPECT_EQ(a.width.get(), 10);
        tk::call({at(e.frame, 2, 3), "invoke"});  // 右 →
        EXPECT_EQ(a.x.get(), 11);

        // The spin box arrows write the field as typing does.
        tk::call({"event", "generate", at(e.frame, 3, 1), "<<Decrement>>"});
        // The text is compared, not the number, so an arrow that wrote "100.0" would fail here.
        EXPECT_EQ(e.editor.y->text(), "100");
        EXPECT_EQ(a.y.get(), -100);
        std::lock_guard lock(state_lock);
        // `.*` binds more loosely than `[]`, hence the first parentheses; the second pair keeps
        // the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ((shared.*e.store_in_snapshot)[index_of(VowelKey::a)], (ImageTransform{11, -100, 10}));
    }
}

// The settings must be in place before build_tabs(), and each editor gets a different key, so one
// that showed another's picture would be noticed. Stored y -120 is shown as "120" and 40 as "-40".
TEST_F(VowelTabTest, StartUpShowsEachEditorsSavedPictureWithoutStoring) {
    settings["vowel_adjust_key"] = "a";
    settings["vowel_transforms"]["a"] = {{"x", 10}, {"y", -120}, {"width", 90}};
    settings["full_vowel_adjust_key"] = "o";
    settings["full_vowel_transforms"]["o"] = {{"x", -3}, {"y", 40}, {"width", 500}};
    settings["full_blink_vowel_adjust_key"] = "u";
    // Width 5 is below the editor's minimum of 10 on purpose: it has to be shown as it is, and
    // still be 5 in the store afterwards.
    settings["full_blink_vowel_transforms"]["u"] = {{"x", 0}, {"y", 0}, {"width", 5}};
    build_tabs();
    struct Expected {
        const TransformEditor& editor;
        const char* x;
        const char* y;
        const char* width;
    };
    const Expected cases[] = {
        {vowel_editor, "10", "120", "90"},
        {full_vowel_editor, "-3", "-40", "500"},
        {full_blink_vowel_editor, "0", "0", "5"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.editor.name);
        EXPECT_EQ(c.editor.x->text(), c.x);
        EXPECT_EQ(c.editor.y->text(), c.y);
        EXPECT_EQ(c.editor.width->text(), c.width);
    }
    EXPECT_EQ(full_blink_vowel_transform_vars[index_of(VowelKey::u)].width.get(), 5)
        << "loading stores nothing, not even the width floor";
}

}  // namespace
