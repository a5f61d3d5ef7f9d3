// The control window's frame under Xvfb: tabs, packing, the vowel strip and
// the content frames following the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/files.h"
#include "support/mouth_row.h"
#include "support/program_screens.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;

// Builds the control window's frame afresh for each fixture test and checks it through Tk's own
// answers: `winfo` for geometry, `cget` for options, `pack slaves` for packing order. The root is
// given its 920x820 size before the frame is built, and the event loop runs before anything is
// measured. Tests then press buttons, select tabs or write control variables, and read the result
// back from widgets, variables or the disk. One test stands outside the fixture: it starts the
// whole program under a window manager and asks it similar questions through `send_to_program`.
class WindowTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        tk::call({"wm", "geometry", ".", "920x820+0+0"});
        build_control_window_top();
        build_footer_and_toolbar();
        settle();
    }

    // `update` handles what is queued now. The condition that never holds then keeps the loop
    // turning for 100 ms, so that size changes the X server reports a little later are handled
    // too. Geometry read without this can still be the old one.
    static void settle() {
        tk::call({"update"});
        tk::run_until([] { return false; }, 100);
    }
    // `std::stoi` throws on an answer that is not a number, so this suits queries such as x, width
    // or rooty; `winfo class` has to be asked directly.
    static int winfo(const char* what, const std::string& widget) {
        return std::stoi(tk::call({"winfo", what, widget}));
    }
    static std::vector<std::string> slaves(const std::string& widget) {
        return tk::split_list(tk::call({"pack", "slaves", widget}));
    }
    // 2500 pixels is well over the window's 820, so the page is sure to have something to scroll.
    static void fill_tall(const std::string& content) {
        tk::call({"frame", content + ".tall", "-height", 2500, "-width", 10});
        tk::call({"pack", content + ".tall"});
    }
};

TEST_F(WindowTest, SixTabsInOrderWithTheBasicTabShown) {
    const std::vector<std::string> pages = {basic_tab, mouth_tab_page, blink_tab_page,
                                            vowel_tab_page, obs_tab,   other_tab_page};
    // `tabs` lists the pages in display order, so one comparison settles both their order and
    // their number.
    EXPECT_EQ(tk::split_list(tk::call({notebook, "tabs"})), pages);
    const std::vector<std::string> texts = {"基本設定", "口パク設定", "まばたき設定", "あいうえお口パク", "OBS設定", "その他"};
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(tk::call({notebook, "tab", pages[i], "-text"}), texts[i]);
    EXPECT_EQ(tk::call({notebook, "select"}), basic_tab);
    // The scrolling pages' content frames live inside their canvases.
    for (const auto* content : {&mouth_tab, &blink_tab, &vowel_tab, &other_tab})
        EXPECT_EQ(tk::call({"winfo", "class", *content}), "Frame");
    // Asking the canvas item which widget it embeds shows that this frame is the one being
    // scrolled, which its class alone would not.
    EXPECT_EQ(tk::call({mouth_tab_canvas, "itemcget", mouth_tab_window, "-window"}), mouth_tab);
}

TEST_F(WindowTest, PackedTopToBottomWithTheStatusLine) {
    // Starting at -1 lets the first widget sit at y 0; each later one must begin strictly below
    // the one before it.
    int last = -1;
    for (const auto* widget : {&header, &notebook, &preview_toolbar, &footer}) {
        EXPECT_GT(winfo("y", *widget), last) << *widget;
        last = winfo("y", *widget);
    }
    // Exactly 8 pixels lie between the footer's lower edge and the window's, so a footer pushed
    // out of the window or left floating higher up breaks the sum.
    EXPECT_EQ(winfo("y", footer) + winfo("height", footer) + 8, winfo("height", "."));
    // The strip is packed first on the vowel page, the scroll bar before the canvas.
    EXPECT_EQ(slaves(vowel_tab_page),
              (std::vector<std::string>{vowel_status_frame, vowel_tab_scrollbar, vowel_tab_canvas}));
    EXPECT_EQ(slaves(mouth_tab_page), (std::vector<std::string>{mouth_tab_scrollbar, mouth_tab_canvas}));

    const auto buttons = slaves(preview_toolbar);
    // Fatal, because the loop below uses the same index for the four entries of `texts`. Entry 0
    // is the caption, so the size buttons are 1 to 3.
    ASSERT_EQ(buttons.size(), 4u);
    const std::vector<std::string> texts = {"表示サイズ:", "標準 800×600", "大 1200×900", "特大 1600×1200"};
    last = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(tk::call({buttons[i], "cget", "-text"}), texts[i]);
        EXPECT_GT(winfo("x", buttons[i]), last);
        last = winfo("x", buttons[i]);
    }

    // Packed from the right in reverse order: 設定を保存 at the right edge.
    const auto in_footer = slaves(footer);
    ASSERT_EQ(in_footer.size(), 3u);
    EXPECT_EQ(tk::call({in_footer[1], "cget", "-text"}), "設定を保存");
    EXPECT_EQ(tk::call({in_footer[2], "cget", "-text"}), "使い方");
    EXPECT_LT(winfo("x", in_footer[2]), winfo("x", in_footer[1]));
    const auto status = in_footer.front();
    EXPECT_EQ(tk::call({status, "cget", "-text"}), "準備完了");
    // The label has to follow the variable by itself: nothing rebuilds or sets the label between
    // this write and the next read.
    status_var.set("マイク接続OK");
    EXPECT_EQ(tk::call({status, "cget", "-text"}), "マイク接続OK");
}

// The whole program at its smallest size under a window manager: whatever
// tab is shown, the toolbar and the footer are whole inside the window.
TEST(WindowAtMinimumSize, FooterAndToolbarShowOnEveryTab) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    write_settings(scene);
    ASSERT_TRUE(start_and_reach(h, scene));
    // Through the window manager, as a user drags it.
    h.run({"xdotool", "windowsize", std::to_string(*scene.control), "760", "680"});
    // The resize is only a request that the window manager grants in its own time, so the height
    // is polled; by then the width has arrived as well.
    ASSERT_TRUE(harness::wait_until([&] { return send_to_program("winfo height .") == "680"; }, 5s));
    ASSERT_EQ(send_to_program("winfo width ."), "760");

    const std::vector<std::string> widgets = {".preview_toolbar", ".preview_toolbar.size_label",
                                              ".preview_toolbar.standard", ".preview_toolbar.large",
                                              ".preview_toolbar.xlarge", ".footer", ".footer.status",
                                              ".footer.guide", ".footer.save"};
    for (int tab = 0; tab < 6; ++tab) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        send_to_program(".notebook select " + std::to_string(tab) + "; update");
        // The screen y just below the window: its top edge plus the 680 pixels set above. `rooty`
        // of the widgets is in screen coordinates too, so the two compare directly.
        const int bottom = std::stoi(send_to_program("winfo rooty .")) + 680;
        for (const std::string& w : widgets) {
            const auto number = [&](const char* what) { return std::stoi(send_to_program("winfo " + std::string(what) + " " + w)); };
            EXPECT_EQ(send_to_program("winfo viewable " + w), "1") << w;
            // A packer short of room shrinks a widget below the height it asked for, and a widget
            // cut off by the window's edge still counts as viewable. Hence this check and the next
            // one besides `viewable`.
            EXPECT_EQ(number("height"), number("reqheight")) << w;
            EXPECT_LE(number("rooty") + number("height"), bottom) << w;
        }
        // The notebook gives up the height and stays above them.
        EXPECT_LE(std::stoi(send_to_program("winfo rooty .notebook")) +
                      std::stoi(send_to_program("winfo height .notebook")),
                  std::stoi(send_to_program("winfo rooty .preview_toolbar")));
    }

    // The last group of "その他" is taller than what is left of the notebook
    // here, so that page scrolls to reach it.
    send_to_program(".notebook select 5; update");
    const std::string reset = send_to_program("find_widget . Button -text 設定を初期化");
    ASSERT_FALSE(reset.empty());
    // The canvas is three parents above the button. The nested brackets are evaluated in the
    // program's interpreter, so one send climbs all three.
    const std::string canvas = send_to_program("winfo parent [winfo parent [winfo parent " + reset + "]]");
    EXPECT_EQ(send_to_program("winfo class " + canvas), "Canvas");
    send_to_program(canvas + " yview moveto 1.0; update");
    const auto root_y = [&](const std::string& w) { return std::stoi(send_to_program("winfo rooty " + w)); };
    const auto height = [&](const std::string& w) { return std::stoi(send_to_program("winfo height " + w)); };
    // Together with the next check this puts the whole button within the visible canvas, neither
    // below its lower edge nor above its upper one.
    EXPECT_LE(root_y(reset) + height(reset), root_y(canvas) + height(canvas));
    EXPECT_GE(root_y(reset), root_y(canvas));

    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
}

TEST_F(WindowTest, SaveButtonSavesWithItsMessage) {
    const auto appdata = x_server().make_dir("appdata");
    ::setenv("APPDATA", appdata.c_str(), 1);
    setup_data_folder(appdata);
    std::vector<std::string> dialogs;
    // Answers each box at once, so that no press waits for a user, and keeps the titles in order.
    tk::set_dialog_handler([&](const tk::DialogRequest& request) {
        dialogs.push_back(request.option("-title"));
        return std::string("ok");
    });
    const std::string save = footer + ".save";
    EXPECT_EQ(tk::call({save, "cget", "-text"}), "設定を保存");
    // At the right edge of the footer.
    EXPECT_EQ(winfo("x", save) + winfo("width", save) + 4, winfo("width", footer));

    // Leaves text in a numeric variable, as a half-typed field does. Saving must then show the
    // error box, keep the status line as it was and write no file.
    blink_min_interval_var.set_obj(Tcl_NewStringObj("abc", -1));
    tk::call({save, "invoke"});
    EXPECT_EQ(dialogs, std::vector<std::string>{"設定エラー"});
    EXPECT_EQ(status_var.get(), "準備完了");
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_PATH));

    blink_min_interval_var.set(4.0);
    tk::call({save, "invoke"});
    // The list runs on from the first press, so this also shows that the good save raised one box
    // and no second error.
    EXPECT_EQ(dialogs, (std::vector<std::string>{"設定エラー", "保存完了"}));
    EXPECT_EQ(status_var.get(), "設定を保存しました");
    EXPECT_TRUE(std::filesystem::exists(SETTINGS_PATH));
    // The handler holds a reference to the local `dialogs`, so it is removed before that vector
    // goes out of scope.
    tk::set_dialog_handler({});
}

// Each size button asks for its own drawing-area size under its own text.
TEST_F(WindowTest, SizeButtonsResizeThePreviewWindow) {
    const auto buttons = slaves(preview_toolbar);
    ASSERT_EQ(buttons.size(), 4u);
    // No `.preview` window exists yet, so the press has nothing to resize and must say so in the
    // status line.
    tk::call({buttons[1], "invoke"});
    EXPECT_EQ(status_var.get(), "プレビュー画面が見つかりません");

    tk::call({"toplevel", ".preview", "-width", 300, "-height", 200});
    tk::call({"wm", "title", ".preview", "Talvenor - OBS Preview"});
    settle();
    // The order makes each press a real change: 300 grows to 1200, then to 1600, and 800 last
    // checks that the window shrinks as well.
    const std::vector<std::tuple<std::string, int, int>> sizes = {
        {"大 1200×900", 1200, 900}, {"特大 1600×1200", 1600, 1200}, {"標準 800×600", 800, 600}};
    for (const auto& [text, width, height] : sizes) {
        SCOPED_TRACE(text);
        for (const auto& button : buttons)
            if (tk::call({button, "cget", "-text"}) == text) tk::call({button, "invoke"});
        EXPECT_EQ(status_var.get(), "プレビューサイズ: " + text);
        EXPECT_TRUE(tk::run_until([&] { return winfo("width", ".preview") == width; }, 3000));
        EXPECT_EQ(winfo("height", ".preview"), height);
    }
}

TEST_F(WindowTest, VowelStripStaysWhileThePageScrolls) {
    // A notebook maps only the selected page, so the vowel page has to be shown before its
    // positions mean anything.
    tk::call({notebook, "select", vowel_tab_page});
    fill_tall(vowel_tab);
    settle();
    const auto live = vowel_status_frame + ".live";
    EXPECT_EQ(tk::call({live, "cget", "-text"}), "判定: -");
    vowel_live_var.set("判定: あ");
    EXPECT_EQ(tk::call({live, "cget", "-text"}), "判定: あ");

    // Screen coordinates are used because the strip and the content have different parents, which
    // makes their plain `y` values incomparable.
    const int strip_y = winfo("rooty", vowel_status_frame);
    const int content_y = winfo("rooty", vowel_tab);
    tk::call({vowel_tab_canvas, "yview", "moveto", 1});
    settle();
    EXPECT_LT(winfo("rooty", vowel_tab), content_y);
    EXPECT_EQ(winfo("rooty", vowel_status_frame), strip_y);
    // Whole pixels make `< top + 1` the same as `<= top`: the strip may touch the canvas but not
    // overlap it.
    EXPECT_LT(winfo("rooty", vowel_status_frame) + winfo("height", vowel_status_frame),
              winfo("rooty", vowel_tab_canvas) + 1);
}

TEST_F(WindowTest, ContentFramesWidenWithTheWindow) {
    tk::call({notebook, "select", blink_tab_page});
    settle();
    const int before = winfo("width", blink_tab);
    EXPECT_EQ(before, winfo("width", blink_tab_canvas));
    tk::call({"wm", "geometry", ".", "1300x820"});
    // The window grows by 380 pixels, from 920 to 1300; asking for more than 300 leaves slack for
    // borders and padding.
    ASSERT_TRUE(tk::run_until([&] { return winfo("width", blink_tab) > before + 300; }, 3000));
    // The wait above can end while sizes are still being passed down, so the loop runs once more
    // before frame and canvas are compared.
    settle();
    EXPECT_EQ(winfo("width", blink_tab), winfo("width", blink_tab_canvas));
}

// The scales' variables feed the row chosen for the fixed display.
TEST_F(WindowTest, MousePositionTracesReachTheChosenRow) {
    add_bare_mouth_row("", 0.003, 0.013);
    // Only the shared variables are written here; the row's own variables and the mirror must
    // change through the traces.
    mouth_x_var.set(12);
    mouth_width_var.set(150);
    EXPECT_EQ(mouth_rows[0]->x_var.get(), 12);
    EXPECT_EQ(mouth_rows[0]->width_var.get(), 150);
    EXPECT_EQ(mouth_width_mirror.load(), 150);
}

}  // namespace
