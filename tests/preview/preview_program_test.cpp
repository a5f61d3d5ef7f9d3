// The whole program: the preview window beside the control window, what it
// shows, and the normal close.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include "harness/harness.h"
#include "picture_fixtures.h"
#include "support/files.h"
#include "support/program_screens.h"

namespace {

using namespace std::chrono_literals;

const char* const PREVIEW = "Talvenor - OBS Preview";

TEST(PreviewProgram, ShowsTheCharacterWithItsMouthBesideTheControlWindowAndClosesCleanly) {
    harness::Harness h({.openbox = true});
    IMG_Init(IMG_INIT_PNG);
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    // A blue character with a transparent surround and a red mouth below its centre.
    Picture character = solid_picture({300, 400}, {0, 0, 0, 0}, {50, 50, 200, 300}, {40, 60, 220});
    const std::string character_path = dir.png("character.png", character);
    const std::string mouth_path = dir.png("mouth.png", {40, 20}, {220, 30, 30});
    write_settings(scene, {{"character_path", character_path},
                           {"background_color", {0, 255, 0}},
                           {"mouth_images",
                            {{{"path", mouth_path}, {"min", 0.0}, {"max", 1.0}, {"x", 0}, {"y", 60}, {"width", 80}}}}});

    ASSERT_TRUE(start_shown(h, scene));
    auto preview = h.wait_for_window(PREVIEW, 20s);
    ASSERT_TRUE(preview) << scene.program.output();

    std::optional<harness::WindowInfo> control_frame, preview_frame, preview_client;
    ASSERT_TRUE(harness::wait_until([&] {
        control_frame = h.frame_info(*scene.control);
        preview_frame = h.frame_info(*preview);
        preview_client = h.window_info(*preview);
        return control_frame && preview_frame && preview_client && preview_client->viewable;
    }, 10s));
    // Beside the control window: 20 pixels right of it, 48 below its top.
    EXPECT_GE(preview_frame->x, control_frame->x + control_frame->width + 20 - 10);
    EXPECT_LE(preview_frame->x, control_frame->x + control_frame->width + 20 + 10);
    EXPECT_NEAR(preview_frame->y, control_frame->y + 48, 40);
    EXPECT_EQ(preview_client->width, 800);
    EXPECT_EQ(preview_client->height, 600);

    std::this_thread::sleep_for(1s);  // the first frames and the mouth's switch delay
    const auto shot = std::filesystem::path(TALVENOR_BINARY_DIR) / "preview_screenshot.png";
    h.screenshot(shot);
    Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
    Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
    auto at = [&](int x, int y) { return pixel_at(screen.get(), preview_client->x + x, preview_client->y + y); };
    EXPECT_TRUE(near(at(10, 10), {0, 255, 0}, 2)) << at(10, 10);
    EXPECT_TRUE(near(at(400, 250), {40, 60, 220}, 2)) << at(400, 250);     // the character
    EXPECT_TRUE(near(at(400, 360), {220, 30, 30}, 2)) << at(400, 360);     // its mouth
    EXPECT_TRUE(near(at(270, 300), {0, 255, 0}, 2)) << at(270, 300);       // its transparent surround

    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    const std::string log = read_text(scene.data / "Talvenor.log");
    EXPECT_NE(log.find("| INFO | 終了処理開始"), std::string::npos) << log;
    EXPECT_NE(log.find("| INFO | 正常終了"), std::string::npos) << log;
    EXPECT_EQ(log.find("Preview終了タイムアウト"), std::string::npos);
}

// Twelve mouth rows and the six vowel parts naming one 4096x4096 picture
// (64 MB decoded; a copy per slot would take 1.1 GB): the program decodes it
// once, stays far below that at its peak and draws the mouth.
TEST(PreviewProgram, EighteenSlotsNamingOneLargePictureDecodeItOnce) {
    harness::Harness h({.openbox = true});
    IMG_Init(IMG_INIT_PNG);
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string large = dir.png("large.png", {4096, 4096}, {220, 30, 30});
    nlohmann::ordered_json rows = nlohmann::ordered_json::array(), parts = nlohmann::ordered_json::object();
    for (int i = 0; i < 12; ++i) {
        rows.push_back({{"path", large}, {"min", 0.0}, {"max", 1.0}, {"x", 0}, {"y", 60}, {"width", 80}});
    }
    for (const char* key : {"closed", "a", "i", "u", "e", "o"}) parts[key] = large;
    write_settings(scene, {{"background_color", {0, 255, 0}}, {"vowel_paths", parts}, {"mouth_images", rows}});

    ASSERT_TRUE(start_shown(h, scene));
    auto preview = h.wait_for_window(PREVIEW, 20s);
    ASSERT_TRUE(preview) << scene.program.output();
    std::optional<harness::WindowInfo> client;
    ASSERT_TRUE(harness::wait_until([&] { return (client = h.window_info(*preview)) && client->viewable; }, 10s));
    const auto shot = h.temp_dir() / "shot.png";
    auto mouth_shown = [&] {
        h.screenshot(shot);
        Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
        Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
        return near(pixel_at(screen.get(), client->x + 400, client->y + 360), {220, 30, 30}, 2);
    };
    EXPECT_TRUE(harness::wait_until(mouth_shown, 20s));

    EXPECT_LT(peak_memory_kb(scene.program.pid()), 500000);
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "Talvenor.log").find("| ERROR |"), std::string::npos);
}

}  // namespace
