// The blink tab as start-up builds it, under a private X server.
#include "app/tabs/blink_tab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tabs/vowel_panels.h"
#include "app/tabs/vowel_tab.h"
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

// Fixture for tests that start from a freshly built window. Stored settings that affect the tab
// must be changed before build_tabs, because the build reads them; dialog requests are recorded
// instead of shown.
class BlinkTabTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        record_dialogs();
    }
    void build_tabs() {
        build_control_window_top();
        build_blink_and_vowel_tabs();
        tk::update();  // the first layouts
        // Building may already have asked for a reload, so the event is cleared and later checks
        // see just what the test itself causes.
        reload_event.clear();
    }
    // The titles of the tab's groups, top to bottom.
    static std::vector<std::string> titles() {
        std::vector<std::string> result;
        // The groups come back in packing order, which here is top to bottom.
        for (const std::string& frame : tk::split_list(tk::call({"pack", "slaves", blink_tab})))
            result.push_back(cget(frame, "-text"));
        return result;
    }
    static std::string cget(const std::string& widget, const char* option) {
        return tk::call({widget, "cget", option});
    }
};

// Tk keeps its first X connection, so each start-up mode is a test of its own.
TEST_F(BlinkTabTest, StartingInPartsShowsFourGroupsWithThePictureSecond) {
    build_tabs();
    EXPECT_EQ(titles(), (std::vector<std::string>{"瞬き方式", "瞬き時のキャラクター画像", "画像の一括読み込み",
                                                  "瞬きする間隔"}));
}

TEST_F(BlinkTabTest, StartingInFullShowsFiveGroupsWithoutTheSinglePicture) {
    // Set before the build, which decides by this mode which groups exist.
    settings["blink_render_mode"] = "full";
    build_tabs();
    EXPECT_EQ(titles(), (std::vector<std::string>{"瞬き方式", "画像の一括読み込み", "瞬きする間隔",
                                                  "完成画像方式：目を閉じた差分（あ・い・う・え・お）",
                                                  "完成画像方式：目閉じ差分の位置・大きさ（画像ごとに個別保存）"}));
}

TEST_F(BlinkTabTest, IntervalSpinBoxesStepByOneSecondWithinTheirRange) {
    build_tabs();
    struct Case {
        // Held by reference because the loop compares its address to tell the minimum from the
        // maximum.
        const tk::DoubleVar& var;
        double start;
        const char* event;
        double expected;
    };
    // A step that would leave the range stops at its end: 599.5 plus 1 gives 600, not 600.5, and 1
    // minus 1 stays at 1.
    const Case cases[] = {
        {blink_min_interval_var, 3.0, "<<Increment>>", 4.0},  {blink_max_interval_var, 7.0, "<<Decrement>>", 6.0},
        {blink_min_interval_var, 1.0, "<<Decrement>>", 1.0},  {blink_max_interval_var, 600.0, "<<Increment>>", 600.0},
        {blink_max_interval_var, 599.5, "<<Increment>>", 600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var.name() + " " + c.event);
        c.var.set(c.start);
        // The spin boxes are found by grid position: column 1, with the minimum in row 0 and the
        // maximum in row 1.
        const std::string spin = tk::call({"grid", "slaves", blink_interval_frame, "-row",
                                           &c.var == &blink_min_interval_var ? 0 : 1, "-column", 1});
        tk::call({"event", "generate", spin, c.event});
        EXPECT_EQ(c.var.get(), c.expected);
        // The snapshot is shared state and is read under its lock. The guard ends with this pass,
        // so it is free again before the next event has to update the snapshot.
        std::lock_guard lock(state_lock);
        EXPECT_EQ(&c.var == &blink_min_interval_var ? shared.blink_min_interval : shared.blink_max_interval,
                  c.expected);
    }
}

TEST_F(BlinkTabTest, EyesClosedPictureItsPickerAndItsPin) {
    build_tabs();
    const std::string entry = blink_path_row + ".path";
    EXPECT_EQ(cget(entry, "-textvariable"), blink_path_var.name());

    TempFolder folder;
    // Spaces, braces and Japanese text in the name check that the picked path survives the trip
    // through Tcl unchanged.
    dialog_answer = folder.file("目閉じ {a b}.png");
    write_picture(dialog_answer, PictureKind::png);
    tk::call({blink_path_row + ".select", "invoke"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].option("-title"), "瞬き時のキャラクター画像を選択");
    EXPECT_EQ(blink_path_var.get(), dialog_answer);
    EXPECT_TRUE(reload_event.is_set());
    {
        // The inner block releases the lock before the pin is invoked, since that click has to
        // write the snapshot too.
        std::lock_guard lock(state_lock);
        EXPECT_EQ(shared.blink_path, dialog_answer);
    }

    const std::string pin = blink_image_frame + ".test_display";
    EXPECT_EQ(cget(pin, "-text"), "この瞬き画像を固定表示して位置を調整する");
    // Cleared after the pick set it, so the last check can show that pinning changes the snapshot
    // without asking for a reload.
    reload_event.clear();
    tk::call({pin, "invoke"});
    std::lock_guard lock(state_lock);
    EXPECT_TRUE(shared.blink_test_display);
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(BlinkTabTest, ChoosingAnEyesClosedPictureNamesItInTheSnapshotAtOnce) {
    settings["blink_render_mode"] = "full";
    settings["full_blink_vowel_transforms"]["e"] = {{"x", 12}, {"y", 34}, {"width", 560}};
    build_tabs();
    full_blink_vowel_adjust_mode_var.set(true);
    // The combobox's set command generates no selection event, so the edit fields and the snapshot
    // have to follow the change of the value itself.
    tk::call({full_blink_vowel_adjust_combo, "set", "e"});
    EXPECT_EQ(full_blink_vowel_edit_x_var.get(), 12);
    // The edit field shows y with its sign reversed: the stored 34 appears as -34, and the stored
    // value stays 34.
    EXPECT_EQ(full_blink_vowel_edit_y_var.get(), -34);
    EXPECT_EQ(full_blink_vowel_edit_width_var.get(), 560);
    EXPECT_EQ(full_blink_vowel_transform_vars[index_of(VowelKey::e)].y.get(), 34) << "choosing stores nothing";
    std::lock_guard lock(state_lock);
    EXPECT_TRUE(shared.full_blink_vowel_adjust_mode);
    EXPECT_EQ(shared.full_blink_vowel_adjust_key, "e");
}

}  // namespace
