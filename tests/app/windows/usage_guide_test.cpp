// The usage guide under Xvfb: its window, the check button's start value,
// what "閉じる" stores and saves, the first-run timer and the footer button.
#include "app/windows/usage_guide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/startup.h"
#include "app/window.h"
#include "platform/resources.h"
#include "state/control_vars.h"
#include "state/data_folder_fixture.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/files.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(GuidePosition, ThirtyPixelsOffTheControlWindowAndNeverNearTheEdge) {
    struct Case {
        int x, y, gx, gy;
    } cases[] = {{60, 40, 90, 70}, {-50, -50, 20, 20}, {-10, 5, 20, 35}, {-11, -11, 20, 20}, {0, 0, 30, 30}};
    // Each axis is the window's position plus 30, but at least 20. An x of -10 gives exactly 20;
    // -11 would give 19 and is raised to 20. The axes are independent, so (-10, 5) becomes (20,
    // 35).
    for (const auto& c : cases)
        EXPECT_EQ(guide_position(c.x, c.y), std::make_pair(c.gx, c.gy)) << c.x << "," << c.y;
}

// The real program under a window manager, whose frame puts the control
// window's inner area below a title bar: the guide's frame goes 30 pixels
// off the control window's frame, not off its inner area.
TEST(GuideOnScreen, TheFramesCornerIsThirtyPixelsOffTheControlWindowsFrame) {
    harness::Harness h({.openbox = true});
    // A new data folder holds no settings, so this counts as a first run and the guide opens
    // without being asked for.
    harness::Process program = h.start_program(h.make_dir("appdata"));
    auto control = h.wait_for_window("Talvenor 1.0.0 TEST19", 15s);
    ASSERT_TRUE(control) << program.output();
    auto guide = h.wait_for_window("Talvenor - 使い方", 10s);
    ASSERT_TRUE(guide) << program.output();
    std::optional<harness::WindowInfo> control_frame, guide_frame, guide_inside;
    // The window manager puts on frames and moves windows in its own time, so the positions are
    // polled for up to five seconds. The last values seen stay in the outer variables, for the
    // failure message to print.
    EXPECT_TRUE(harness::wait_until(
        [&] {
            control_frame = h.frame_info(*control);
            guide_frame = h.frame_info(*guide);
            return control_frame && guide_frame && control_frame->x == 60 && control_frame->y == 40 &&
                   guide_frame->x == 90 && guide_frame->y == 70;
        },
        5s))
        << "control frame " << (control_frame ? control_frame->x : -1) << "," << (control_frame ? control_frame->y : -1)
        << "; guide frame " << (guide_frame ? guide_frame->x : -1) << "," << (guide_frame ? guide_frame->y : -1);
    guide_inside = h.window_info(*guide);
    ASSERT_TRUE(guide_inside);
    // The inner area must lie lower than the frame. Without a title bar both would coincide, and
    // the positions above could not tell frame from inner area.
    EXPECT_GT(guide_inside->y, guide_frame->y) << "the frame has a title bar";
    EXPECT_EQ(guide_inside->width, 540);
    EXPECT_EQ(guide_inside->height, 540);
    // Closing the control window ends the whole program with exit code 0, although the guide is
    // still open.
    h.close_window(*control);
    EXPECT_EQ(program.wait(10s), 0) << program.output();
}

// Builds just the parts of the control window the guide works with, in the test's own process, and
// finds guides by class and title as they are toplevels without fixed names.
class UsageGuideTest : public TkTest {
protected:
    void SetUp() override {
        x_server();
        use_process_data_folder();
        // The data folder is shared by the tests of this process, so settings saved by an earlier
        // one are removed first.
        fs::remove(SETTINGS_PATH);
        ICON_PATH = g_base / "no such icon.ico";
        TkTest::SetUp();
        // Fixes the control window at 60,40, so the guide's expected place is 90,70.
        tk::call({"wm", "geometry", ".", "920x820+60+40"});
        build_control_window_top();
        build_footer_and_toolbar();
        // Dialogs are recorded and answered at once; a real message box would stop the test until
        // somebody pressed a button.
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            return std::string("ok");
        });
        tk::update();
    }
    // The guides that exist, by their toplevel paths.
    static std::vector<std::string> guides() {
        std::vector<std::string> out;
        for (const auto& w : tk::split_list(tk::call({"winfo", "children", "."})))
            if (tk::call({"winfo", "class", w}) == "Toplevel" &&
                tk::call({"wm", "title", w}) == "Talvenor - 使い方")
                out.push_back(w);
        return out;
    }
    static std::string only_guide() {
        auto all = guides();
        // This check does not end the test, so an empty path is returned when there is no guide
        // rather than reading past an empty vector.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? std::string() : all[0];
    }
    // Asks the check button for the name of its variable, because each guide has its own. Tests
    // fetch the name before closing, as the button cannot be asked afterwards.
    static std::string check_var(const std::string& guide) {
        return tk::call({guide + ".show_again", "cget", "-variable"});
    }
    static bool ticked(const std::string& guide) {
        return tk::call({"set", check_var(guide)}) == "1";
    }
};

TEST_F(UsageGuideTest, TheWindowAndItsTexts) {
    show_guide();
    tk::update();
    const std::string guide = only_guide();
    EXPECT_EQ(tk::call({"wm", "transient", guide}), ".");
    // Unlike the tools window, the guide takes the grab: input to the rest of the program waits
    // until it is closed.
    EXPECT_EQ(tk::call({"grab", "current"}), guide);
    EXPECT_EQ(tk::call({"wm", "geometry", guide}), "540x540+90+70");
    const auto rows = tk::split_list(tk::call({"pack", "slaves", guide}));
    ASSERT_EQ(rows.size(), 4u);
    auto text = [](const std::string& w) { return tk::call({w, "cget", "-text"}); };
    EXPECT_EQ(text(rows[0]), "Talvenor の使い方");
    EXPECT_EQ(text(rows[1]),
              "①「基本設定」でキャラクター画像を選びます。\n\n"
              "② 使用するマイクを選びます。\n\n"
              "③「口パク設定」で口画像を追加します。\n\n"
              "④「声の大きさを自動設定」で普段の声を測定します。\n\n"
              "⑤ 口画像ごとに位置と大きさを合わせます。\n\n"
              "⑥「OBS設定」で背景色を選びます。\n\n"
              "⑦「その他」→「便利機能」からプリセットや母音感度、バックアップを使えます。\n\n"
              "最後に設定を保存してください。");
    EXPECT_EQ(tk::call({rows[1], "cget", "-justify"}), "left");
    EXPECT_EQ(text(rows[2]), "次回起動時にもこの説明を表示する");
    EXPECT_EQ(text(rows[3]), "閉じる");
}

TEST_F(UsageGuideTest, CloseStoresTheAnswerAndSavesWithoutAMessage) {
    struct Case {
        bool completed_before;
        // The check button means "show again", the opposite of the stored "completed". With
        // completed true it starts unticked; one click ticks it, and closing then stores completed
        // as false.
        bool click_check;  // the user toggles the check button first
        bool starts_ticked;
        bool completed_after;
    } cases[] = {
        {false, false, true, false},
        {false, true, true, true},
        {true, false, false, true},
        {true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.completed_before << c.click_check);
        settings["first_run_completed"] = c.completed_before;
        status_var.set("準備完了");
        fs::remove(SETTINGS_PATH);
        requests.clear();
        // A value changed on the control window but never saved by hand.
        blink_max_interval_var.set(c.completed_before ? 9.0 : 8.0);

        show_guide();
        const std::string guide = only_guide();
        const std::string var = check_var(guide);
        EXPECT_EQ(ticked(guide), c.starts_ticked);
        if (c.click_check) tk::call({guide + ".show_again", "invoke"});
        tk::call({guide + ".close", "invoke"});
        tk::update();

        EXPECT_TRUE(guides().empty());
        // The button's variable is unset together with the window, so repeated openings do not
        // pile up variables in Tcl.
        EXPECT_EQ(tk::call({"info", "exists", var}), "0");
        EXPECT_EQ(settings["first_run_completed"], c.completed_after);
        EXPECT_EQ(status_var.get(), "設定を保存しました");
        EXPECT_TRUE(requests.empty()) << requests[0].option("-title");
        const auto saved = nlohmann::ordered_json::parse(read_text(SETTINGS_PATH));
        EXPECT_EQ(saved["first_run_completed"], c.completed_after);
        // Closing saves the whole control window and not just the answer: the unsaved blink
        // interval is in the file as well.
        EXPECT_EQ(saved["blink_max_interval"], c.completed_before ? 9.0 : 8.0);
    }
}

TEST_F(UsageGuideTest, AFailedSaveStillClosesAndKeepsTheAnswer) {
    // One refused value stops the save as a whole. The answer is then kept in memory while no file
    // appears, and the user sees one error about the settings.
    blink_min_interval_var.set(0.5);  // refused by the settings check
    show_guide();
    const std::string guide = only_guide();
    tk::call({guide + ".show_again", "invoke"});
    tk::call({guide + ".close", "invoke"});
    tk::update();
    EXPECT_TRUE(guides().empty());
    EXPECT_EQ(settings["first_run_completed"], true);
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].option("-title"), "設定エラー");
}

TEST_F(UsageGuideTest, TheCloseBoxSavesNothing) {
    show_guide();
    const std::string guide = only_guide();
    const std::string var = check_var(guide);
    // A click changes the button's variable alone; the setting is written by "閉じる". Destroying the
    // window therefore drops the changed answer.
    tk::call({guide + ".show_again", "invoke"});
    tk::call({"destroy", guide});  // what the close box does
    tk::update();
    EXPECT_EQ(tk::call({"info", "exists", var}), "0");
    EXPECT_EQ(settings["first_run_completed"], false);
    EXPECT_FALSE(fs::exists(SETTINGS_PATH));
    // The grab ends with its window, so the control window can be used again.
    EXPECT_EQ(tk::call({"grab", "current"}), "");
}

TEST_F(UsageGuideTest, NoWayOfClosingLeavesACommandOrAVariableBehind) {
    for (bool by_button : {true, false}) {
        SCOPED_TRACE(by_button ? "閉じる" : "the close box");
        // The two ways out run different code: the button stores and saves first, while destroying
        // the window has just the cleaning up to do.
        auto open_and_close = [&] {
            show_guide();
            const std::string guide = only_guide();
            if (by_button) tk::call({guide + ".close", "invoke"});
            else tk::call({"destroy", guide});
            tk::update();
        };
        open_and_close();  // what Tk loads on first use stays
        const auto before = tcl_name_counts();
        for (int i = 0; i < 5; ++i) open_and_close();
        EXPECT_EQ(tcl_name_counts(), before);
    }
}

TEST_F(UsageGuideTest, EachCallMakesAnIndependentGuide) {
    show_guide();
    show_guide();
    auto both = guides();
    ASSERT_EQ(both.size(), 2u);
    // Unticks the first guide alone. If both shared one variable, the second would lose its tick
    // too.
    tk::call({both[0] + ".show_again", "invoke"});
    EXPECT_FALSE(ticked(both[0]));
    EXPECT_TRUE(ticked(both[1]));
    // The second guide is still ticked, so "not completed" is stored, and the changed answer in
    // the first one has no effect while that guide stays open.
    tk::call({both[1] + ".close", "invoke"});
    EXPECT_EQ(guides(), std::vector<std::string>{both[0]});
    EXPECT_EQ(settings["first_run_completed"], false);
}

TEST_F(UsageGuideTest, OpensWithOrWithoutAnIcon) {
    const TempFolder folder;
    const fs::path garbage = folder.path() / "garbage.ico";
    write_text(garbage, "not an icon");
    // A real icon, a file that is not an image, and a folder where a file is expected. None of
    // them may keep the guide from opening.
    for (const fs::path& icon : {fs::path(TALVENOR_SOURCE_DIR) / "resources" / "app.ico", garbage, folder.path()}) {
        SCOPED_TRACE(icon.string());
        ICON_PATH = icon;
        const auto images = tk::call({"image", "names"});
        show_guide();
        const std::string guide = only_guide();
        // Checked while the guide is still open, so images made on the way to setting the icon are
        // already gone by then.
        EXPECT_EQ(tk::call({"image", "names"}), images);  // nothing left behind
        tk::call({"destroy", guide});
    }
}

TEST_F(UsageGuideTest, FirstRunOpensTheGuideAfterHalfASecond) {
    for (bool completed : {true, false}) {
        SCOPED_TRACE(completed);
        settings["first_run_completed"] = completed;
        schedule_first_run_guide();
        // The condition is never true, so this simply handles events for 300 ms. That is short of
        // the half second, so no guide may be there yet.
        tk::run_until([] { return false; }, 300);
        EXPECT_TRUE(guides().empty());
        // Up to 1000 ms more reaches well past the half second. With the guide already completed
        // the full time runs out and none appears.
        tk::run_until([] { return !guides().empty(); }, 1000);
        EXPECT_EQ(guides().size(), completed ? 0u : 1u);
    }
    // The case that opens a guide comes last in the loop, so that guide is still here to be
    // examined.
    EXPECT_TRUE(ticked(only_guide()));
}

TEST_F(UsageGuideTest, FooterButtonOpensTheGuide) {
    // Packing order again: widgets packed to the right are reported from the outer edge inwards,
    // so the save button is the outermost and the guide button stands to its left.
    const auto buttons = tk::split_list(tk::call({"pack", "slaves", footer}));
    ASSERT_EQ(buttons.size(), 3u);  // the status line, then from the right edge
    EXPECT_EQ(tk::call({buttons[1], "cget", "-text"}), "設定を保存");
    EXPECT_EQ(tk::call({buttons[2], "cget", "-text"}), "使い方");
    EXPECT_EQ(tk::call({buttons[2], "cget", "-width"}), "9");
    tk::call({buttons[2], "invoke"});
    EXPECT_EQ(guides().size(), 1u);
}

}  // namespace
