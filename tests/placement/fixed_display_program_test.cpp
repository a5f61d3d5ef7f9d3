// The whole program: three saved mouth rows, row 2 pinned with the fixed
// display and widened with its scale; the preview must show row 2's picture
// at the new width. The control window is driven through Tk's send, as a
// user's clicks would drive its widgets.
#include <gtest/gtest.h>

#include "harness/harness.h"
#include "support/program_screens.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 0 by 0 when there is no blue.
ScreenBox blue_size(const fs::path& shot, const harness::WindowInfo& win) {
    return blue_box(shot, win).value_or(ScreenBox{0, 0, 0, 0});
}

TEST(FixedDisplayProgram, PinnedRowIsDrawnAtTheWidthOfItsScale) {
    harness::Harness h({.openbox = false});
    ProgramScene scene = program_scene(h);
    const std::string character = add_picture(scene, "character.png", 400, 400, {255, 255, 255});
    const std::string red = add_picture(scene, "red.png", 100, 50, {255, 0, 0});
    const std::string blue = add_picture(scene, "blue mouth [2].png", 100, 50, {0, 0, 255});
    write_settings(scene, {{"character_path", character},
                           {"background_color", {0, 0, 0}},
                           {"mouth_images",
                            {{{"path", red}, {"min", 0.0}, {"max", 0.1}, {"x", 0}, {"y", 0}, {"width", 80}},
                             {{"path", blue}, {"min", 0.1}, {"max", 0.2}, {"x", 0}, {"y", 0}, {"width", 80}},
                             {{"path", red}, {"min", 0.2}, {"max", 1.0}, {"x", 0}, {"y", 0}, {"width", 80}}}}});

    ASSERT_TRUE(start_and_reach(h, scene));
    std::optional<harness::WindowInfo> win;
    ASSERT_TRUE(wait_for_preview(h, scene.program, win));

    const auto send = send_to_program;
    send(".notebook select 1");
    std::this_thread::sleep_for(500ms);

    const fs::path shot = h.temp_dir() / "shot.png";
    h.screenshot(shot);
    EXPECT_EQ(blue_size(shot, *win).width, 0) << "silence shows row 1";

    send("set c [find_widget . TCombobox -textvariable adjust_mouth_var]; $c current 1; "
         "event generate $c <<ComboboxSelected>>");
    send("[find_widget . Checkbutton -variable adjust_mode_var] invoke");
    ASSERT_EQ(send("set adjust_status_var"), "ON：口画像 2 を固定表示中（マイク音量に関係なく表示）");
    EXPECT_TRUE(harness::wait_until([&] {
        h.screenshot(shot);
        return blue_size(shot, *win).width == 80;
    }, 5s)) << blue_size(shot, *win).width;

    send("[find_scale . mouth_width_var] set 160");
    EXPECT_TRUE(harness::wait_until([&] {
        h.screenshot(shot);
        return blue_size(shot, *win).width == 160;
    }, 5s)) << blue_size(shot, *win).width;
    EXPECT_EQ(blue_size(shot, *win).height, 80);

    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
}

}  // namespace
