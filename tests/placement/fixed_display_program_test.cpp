// The whole program: three saved mouth rows, row 2 pinned with the fixed
// display and widened with its scale; the preview must show row 2's picture
// at the new width. The control window is driven through Tk's send, as a
// user's clicks would drive its widgets.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "harness/harness.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_picture(const fs::path& path, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

struct Box {
    int width = 0, height = 0;
};

// The bounding box of the pure blue pixels inside the preview window.
Box blue_box(const fs::path& shot, const harness::WindowInfo& win) {
    SDL_Surface* loaded = IMG_Load(shot.c_str());
    if (!loaded) return {};
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = win.y; y < win.y + win.height && y < s->h; ++y)
        for (int x = win.x; x < win.x + win.width && x < s->w; ++x) {
            const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
            if (p[0] < 40 && p[1] < 40 && p[2] > 215) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    SDL_FreeSurface(s);
    if (right < 0) return {};
    return {right - left + 1, bottom - top + 1};
}

// Finds a widget of the control window by class and the variable it shows.
const char* FIND_WIDGET = R"(
proc find_widget {w class option value} {
    if {[winfo class $w] eq $class && ![catch {$w cget $option} v] && $v eq $value} { return $w }
    foreach child [winfo children $w] {
        set found [find_widget $child $class $option $value]
        if {$found ne ""} { return $found }
    }
    return ""
})";

TEST(FixedDisplayProgram, PinnedRowIsDrawnAtTheWidthOfItsScale) {
    harness::Harness h({.openbox = false});
    const fs::path appdata = h.make_dir("appdata");
    const fs::path data = appdata / "Talvenor";
    fs::create_directories(data);
    const fs::path pics = h.make_dir("pics");
    write_picture(pics / "character.png", 400, 400, 255, 255, 255);
    write_picture(pics / "red.png", 100, 50, 255, 0, 0);
    write_picture(pics / "blue mouth [2].png", 100, 50, 0, 0, 255);
    nlohmann::ordered_json settings = {
        {"first_run_completed", true},
        {"character_path", (pics / "character.png").string()},
        {"background_color", {0, 0, 0}},
        {"mouth_images",
         {{{"path", (pics / "red.png").string()}, {"min", 0.0}, {"max", 0.1}, {"x", 0}, {"y", 0}, {"width", 80}},
          {{"path", (pics / "blue mouth [2].png").string()}, {"min", 0.1}, {"max", 0.2}, {"x", 0}, {"y", 0},
           {"width", 80}},
          {{"path", (pics / "red.png").string()}, {"min", 0.2}, {"max", 1.0}, {"x", 0}, {"y", 0}, {"width", 80}}}}};
    std::ofstream(data / "settings.json") << settings.dump(2);

    harness::Process program = h.start_program(appdata);
    auto preview = h.wait_for_window("Talvenor - OBS Preview", 20s);
    ASSERT_TRUE(preview) << program.output();
    auto control = h.wait_for_window("Talvenor 1.0.0 TEST19", 10s);
    ASSERT_TRUE(control) << program.output();
    auto win = h.window_info(*preview);
    ASSERT_TRUE(win);

    tk::init("fixed_display_program_test", true);
    tk::call({"wm", "withdraw", "."});
    auto send = [](const std::string& script) { return tk::call({"send", "talvenor", script}); };
    ASSERT_TRUE(harness::wait_until([&] {
        try { return !send("winfo exists .").empty(); } catch (const tk::Error&) { return false; }
    }, 10s));
    send(FIND_WIDGET);
    send(".notebook select 1");
    std::this_thread::sleep_for(500ms);

    const fs::path shot = h.temp_dir() / "shot.png";
    h.screenshot(shot);
    EXPECT_EQ(blue_box(shot, *win).width, 0) << "silence shows row 1";

    send("set c [find_widget . TCombobox -textvariable adjust_mouth_var]; $c current 1; "
         "event generate $c <<ComboboxSelected>>");
    send("[find_widget . Checkbutton -variable adjust_mode_var] invoke");
    ASSERT_EQ(send("set adjust_status_var"), "ON：口画像 2 を固定表示中（マイク音量に関係なく表示）");
    EXPECT_TRUE(harness::wait_until([&] {
        h.screenshot(shot);
        return blue_box(shot, *win).width == 80;
    }, 5s)) << blue_box(shot, *win).width;

    send("[find_widget . Scale -variable mouth_width_var] set 160");
    EXPECT_TRUE(harness::wait_until([&] {
        h.screenshot(shot);
        return blue_box(shot, *win).width == 160;
    }, 5s)) << blue_box(shot, *win).width;
    EXPECT_EQ(blue_box(shot, *win).height, 80);

    tk::shutdown();
    h.close_window(*control);
    EXPECT_EQ(program.wait(10s), 0) << program.output();
}

}  // namespace
