// The whole program with a spin box emptied, as a user does to type a new
// number: picking the character, choosing a background colour, moving the
// mouth width scale and "＋ 口画像を追加" each reach the preview at once,
// none of them fails, and once the field is mended everything is kept. The
// control window is driven through Tk's send and its real dialogs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness/harness.h"
#include "preview/picture_fixtures.h"
#include "support/program_screens.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(UnreadableFieldProgram, AnEmptiedSpinBoxHoldsUpNoOtherChange) {
    harness::Harness h;
    ProgramScene scene = program_scene(h);
    const std::string white = add_picture(scene, "white.png", 400, 400, {255, 255, 255});
    const std::string chosen = add_picture(scene, "chosen.png", 400, 400, {255, 255, 0});
    const std::string mouth_picture = add_picture(scene, "mouth.png", 100, 50, {0, 0, 255});
    write_settings(scene, {{"character_path", white},
                           {"background_color", {0, 0, 0}},
                           {"mouth_images",
                            {{{"path", mouth_picture}, {"min", 0.0}, {"max", 0.1}, {"x", 0}, {"y", 0}, {"width", 80}}}}});

    ASSERT_TRUE(start_and_reach(h, scene));
    std::optional<harness::WindowInfo> win;
    ASSERT_TRUE(wait_for_preview(h, scene.program, win));

    // The character is 400 by 400 in the middle, the mouth over its centre.
    const fs::path shot = h.temp_dir() / "shot.png";
    Rgba character, background;
    ScreenBox mouth;
    const auto shows = [&](const std::function<bool()>& wanted) {
        return harness::wait_until([&] {
            h.screenshot(shot);
            Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
            Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
            character = pixel_at(screen.get(), win->x + 300, win->y + 200);
            background = pixel_at(screen.get(), win->x + 10, win->y + 10);
            mouth = blue_box(shot, *win).value_or(ScreenBox{0, 0, 0, 0});
            return wanted();
        }, 5s);
    };
    ASSERT_TRUE(shows([&] { return near(character, {255, 255, 255}) && mouth.width == 80; }))
        << character << " " << mouth.width;

    const std::string spin_box = send_to_program("find_widget . TSpinbox -textvariable blink_min_interval_var");
    ASSERT_FALSE(spin_box.empty());
    send_to_program(spin_box + " delete 0 end");
    ASSERT_EQ(send_to_program("set blink_min_interval_var"), "");
    EXPECT_EQ(send_to_program("winfo exists .__tk__messagebox"), "0") << "no box while the user types";

    send_later("[find_widget . Button -text 画像を選択] invoke");
    ASSERT_TRUE(mapped(".__tk_filedialog"));
    send_to_program(".__tk_filedialog.contents.f2.ent delete 0 end");
    send_to_program(".__tk_filedialog.contents.f2.ent insert 0 {" + chosen + "}");
    send_to_program(".__tk_filedialog.contents.f2.ok invoke");
    EXPECT_TRUE(shows([&] { return near(character, {255, 255, 0}); })) << "the chosen character: " << character;

    send_later("[find_widget . Button -text 好きな色] invoke");
    ASSERT_TRUE(mapped(".__tk__color"));
    // Its colour bars are drawn once they have their size.
    ASSERT_TRUE(harness::wait_until([] {
        return send_to_program("info exists ::tk::dialog::color::__tk__color(blue,index)") == "1";
    }, 5s));
    send_to_program("set ::tk::dialog::color::__tk__color(selection) #ff00ff; "
                    "::tk::dialog::color::HandleSelEntry .__tk__color; .__tk__color.bot.ok invoke");
    EXPECT_TRUE(shows([&] { return near(background, {255, 0, 255}); })) << "the background: " << background;

    send_to_program("[find_scale . mouth_width_var] set 160");
    EXPECT_TRUE(shows([&] { return mouth.width == 160; })) << "the mouth width: " << mouth.width;

    // What the new row's reload shows: the character file as it now is.
    add_picture(scene, "chosen.png", 400, 400, {0, 255, 255});
    send_to_program("[find_widget . Button -text {＋ 口画像を追加}] invoke");
    EXPECT_EQ(send_to_program("[find_widget . TCombobox -textvariable adjust_mouth_var] cget -values"),
              "{口画像 1} {口画像 2}");
    EXPECT_TRUE(shows([&] { return near(character, {0, 255, 255}); })) << "reloaded with the new row: " << character;

    send_to_program(spin_box + " insert 0 4");
    send_later("[find_widget . Button -text 設定を保存] invoke");
    ASSERT_TRUE(mapped(".__tk__messagebox"));
    EXPECT_EQ(send_to_program("wm title .__tk__messagebox"), "保存完了");
    send_to_program(".__tk__messagebox.ok invoke");
    const auto saved = nlohmann::json::parse(read_text(scene.data / "settings.json"));
    EXPECT_EQ(saved["blink_min_interval"], 4.0);
    EXPECT_EQ(saved["character_path"], chosen);
    EXPECT_EQ(saved["background_color"], nlohmann::json({255, 0, 255}));
    EXPECT_EQ(saved["mouth_images"].size(), 2u);
    EXPECT_EQ(saved["mouth_images"][0]["width"], 160);
    EXPECT_TRUE(shows([&] { return near(character, {0, 255, 255}) && mouth.width == 160; }));

    tk::shutdown();
    h.close_window(*h.wait_for_window("Talvenor 1.0.0 TEST19", 1s));
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(scene.program.output().find("expected floating-point number"), std::string::npos)
        << scene.program.output();
}

}  // namespace
