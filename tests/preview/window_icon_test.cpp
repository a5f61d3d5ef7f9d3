/*
 * Walks the setting of a window icon through its outcomes and checks that each call adds exactly
 * one log record. A hidden-display SDL window is shared by the cases, while the icon path, a
 * global, is switched before each call. The log file is reread after every call and compared from
 * where it ended before.
 */
#include "preview/window_icon.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <sstream>

#include "logging/log.h"
#include "picture_fixtures.h"
#include "platform/resources.h"

namespace {

TEST(PreviewWindowIcon, EveryOutcomeEndsInOneLogRecord) {
    FixtureDir dir;
    ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Talvenor - OBS Preview", 0, 0, 80, 60, 0);
    ASSERT_TRUE(window);

    const auto real_icon = std::filesystem::path(TALVENOR_SOURCE_DIR) / "resources" / "app.ico";
    const auto broken = dir.path() / "broken" / "app.ico";
    std::filesystem::create_directories(broken.parent_path());
    std::ofstream(broken) << "not an icon";

    struct Case {
        std::filesystem::path icon;
        const char* title;
        std::string record;
    };
    // The missing, folder and broken cases differ only in the path, the unmatched title only in
    // the title, so each record can be traced to one cause.
    const Case cases[] = {
        {dir.path() / "missing" / "app.ico", "Talvenor - OBS Preview", "| WARNING | アイコンファイルなし: "},
        {dir.path(), "Talvenor - OBS Preview", "| WARNING | アイコンファイルなし: "},  // a folder is no file
        {real_icon, "Another title", "| WARNING | ウィンドウが見つかりません: Another title"},
        {broken, "Talvenor - OBS Preview", "| WARNING | ICOを読み込めません: "},
        {real_icon, "Talvenor - OBS Preview", "| INFO | ウィンドウアイコン設定: Talvenor - OBS Preview"},
    };
    // A byte offset into the log. Starting after the banner and moving to the end each round keeps
    // earlier records out of the newline count.
    std::size_t seen = std::filesystem::file_size(dir.path() / "Talvenor.log");  // the banner
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ICON_PATH = c.icon;
        set_windows_window_icon(window, c.title);
        std::ifstream in(dir.path() / "Talvenor.log");
        std::stringstream s;
        s << in.rdbuf();
        std::string added = s.str().substr(seen);
        seen = s.str().size();
        EXPECT_NE(added.find(c.record), std::string::npos) << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
