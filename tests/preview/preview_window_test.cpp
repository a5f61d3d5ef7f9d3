// The real preview window under a private X server with openbox.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <fstream>
#include <sstream>

#include "harness/harness.h"
#include "logging/log.h"
#include "picture_fixtures.h"
#include "platform/resources.h"
#include "preview/render_loop.h"
#include "preview/window_control.h"
#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;

// Compared in full with the status variable, so a change to the program's wording has to be made
// here as well.
const char* const ERROR_STATUS = "プレビュー起動エラー：ログを確認してください";

// Runs the render loop on its own thread against a private X server, while the test thread plays
// the control window and owns Tk. The loop takes its input from globals, so SetUp resets shared
// under its lock and a test sets anything further before it starts the thread.
class PreviewWindow : public testing::Test {
protected:
    void SetUp() override {
        // SDL would otherwise install its own SIGINT and SIGTERM handlers and turn those signals
        // into quit events. The hint has to be set before SDL starts.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
        tk::init("preview_window_test", true);
        // Fresh variables for each test, so a status text left by an earlier one cannot satisfy a
        // check.
        status_var = tk::StringVar::create("status_var", "準備完了");
        vowel_live_var = tk::StringVar::create("vowel_live_var", "判定: -");
        ICON_PATH = std::filesystem::path(TALVENOR_SOURCE_DIR) / "resources" / "app.ico";
        std::lock_guard lock(state_lock);
        shared = {};
        shared.background_color = {0, 255, 0};
        // At 200x300 in the middle of the 800x600 drawing area, the blue character spans x 300 to
        // 500 and y 150 to 450, with green around it. The pixel checks below are worked out from
        // these edges.
        shared.character_path = dir.png("c.png", {200, 300}, {0, 0, 255});
    }
    // Also runs after a failed ASSERT, so the render thread is asked to stop before the members it
    // draws with, the X server among them, are destroyed.
    void TearDown() override {
        shutdown_event.set();
        harness::wait_until([&] { return !thread.alive(); }, 5s);
    }

    // Reads the file anew on each call, so a later call sees records written since. A file that
    // cannot be opened gives an empty string.
    std::string log() const {
        std::ifstream in(dir.path() / "Talvenor.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // One pixel of the window's drawing area, from a screenshot.
    Rgba window_pixel(unsigned long window, int x, int y) {
        const auto shot = h.temp_dir() / "shot.png";
        h.screenshot(shot);
        Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
        Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
        // The screenshot covers the whole screen, so the window's position is added to reach its
        // drawing area. The window must exist and be uncovered at this point.
        auto c = h.window_info(window);
        return pixel_at(screen.get(), c->x + x, c->y + y);
    }

    // Tk keeps running while the test waits, as the control window would.
    bool wait_pumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // Tk is updated before each check, so the condition sees the effect of events already
        // waiting. Call it only from the thread that initialised Tk.
        return harness::wait_until([&] {
            tk::update();
            return done();
        }, timeout);
    }

    // Members are built in this order and destroyed in reverse: the display exists before SetUp
    // initialises Tk, and outlives the folder and the thread object.
    harness::Harness h{{.openbox = true}};
    FixtureDir dir;
    DaemonThread thread;
};

TEST_F(PreviewWindow, OpensWithItsTitleAtItsStartPositionWithTheProgramIcon) {
    initial_preview_window_pos = {123, 77};
    thread.start(run_preview_safely);
    auto window = h.wait_for_window(PREVIEW_TITLE, 10s);
    ASSERT_TRUE(window);
    std::optional<harness::WindowInfo> client, frame;
    ASSERT_TRUE(harness::wait_until([&] {
        client = h.window_info(*window);
        frame = h.frame_info(*window);
        // The start position is that of the frame with its decorations, not of the drawing area.
        // The window manager places it asynchronously, hence the polling.
        return client && frame && client->viewable && frame->x == 123 && frame->y == 77;
    }, 5s)) << "frame at " << (frame ? frame->x : -1) << "," << (frame ? frame->y : -1);
    EXPECT_EQ(client->width, 800);
    EXPECT_EQ(client->height, 600);
    const std::string icon = h.window_property(*window, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon ("), std::string::npos) << icon.substr(0, 200);
    EXPECT_NE(log().find("| INFO | ウィンドウアイコン設定: Talvenor - OBS Preview"), std::string::npos) << log();

    // The window manager's close button leaves it open and drawing.
    h.close_window(*window);
    // Nothing signals that a close was ignored, so the test allows time for a wrong reaction to
    // show.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(thread.alive());
    EXPECT_TRUE(h.window_info(*window));

    shutdown_event.set();
    ASSERT_TRUE(harness::wait_until([&] { return !thread.alive(); }, 3s));
    EXPECT_FALSE(h.wait_for_window(PREVIEW_TITLE, 500ms));
}

TEST_F(PreviewWindow, SizeButtonsGiveTheDrawingAreaExactlyTheirSize) {
    initial_preview_window_pos = {40, 40};
    // With no render thread started there is no window to resize, and the press only reports that.
    preview_resize(1200, 900, "大 1200×900");
    EXPECT_EQ(status_var.get(), "プレビュー画面が見つかりません");

    thread.start(run_preview_safely);
    auto window = h.wait_for_window(PREVIEW_TITLE, 10s);
    ASSERT_TRUE(window);
    // A frame wider than the 800 pixel drawing area proves that openbox has added its borders.
    // Without this wait, the position kept in before could be that of the undecorated window.
    ASSERT_TRUE(wait_pumping([&] { auto f = h.frame_info(*window); return f && f->width > 800; }, 5s))
        << "no frame from openbox";
    auto before = h.frame_info(*window);

    auto client_is = [&](int w, int hgt) {
        return wait_pumping([&] {
            auto c = h.window_info(*window);
            return c && c->width == w && c->height == hgt;
        }, 5s);
    };
    preview_resize(1200, 900, "大 1200×900");
    EXPECT_EQ(status_var.get(), "プレビューサイズ: 大 1200×900");
    EXPECT_TRUE(client_is(1200, 900)) << h.window_info(*window)->width << "x" << h.window_info(*window)->height;
    auto after = h.frame_info(*window);
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);

    // The 800x600 surface is stretched over the larger window: the character
    // (200x300 at the centre) now covers 300x450.
    std::this_thread::sleep_for(200ms);
    const auto shot = h.temp_dir() / "large.png";
    h.screenshot(shot);
    Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
    Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
    auto c = h.window_info(*window);
    auto at = [&](int x, int y) { return pixel_at(screen.get(), c->x + x, c->y + y); };
    // Everything is scaled by 1.5, so the character spans x 450 to 750 and y 225 to 675. The
    // points are its middle, just inside its top left corner, just left of it, and the far corner
    // of the window.
    EXPECT_TRUE(near(at(600, 450), {0, 0, 255}, 2)) << at(600, 450);
    EXPECT_TRUE(near(at(460, 230), {0, 0, 255}, 2)) << at(460, 230);
    EXPECT_TRUE(near(at(440, 450), {0, 255, 0}, 2)) << at(440, 450);
    EXPECT_TRUE(near(at(1195, 895), {0, 255, 0}, 2)) << at(1195, 895);

    preview_resize(1200, 900, "大 1200×900");  // the same press again asks for the same size
    // Leaves time for an unwanted second resize to take effect, as client_is returns at the first
    // match.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client_is(1200, 900));

    preview_resize(800, 600, "標準 800×600");
    EXPECT_TRUE(client_is(800, 600));
    EXPECT_EQ(status_var.get(), "プレビューサイズ: 標準 800×600");
    // The unchanged frame is drawn anew on the window's new surface.
    std::this_thread::sleep_for(200ms);
    // Ten pixels either side of the character's left edge at x 300, which shows that the drawing
    // is back at its unstretched size.
    EXPECT_TRUE(near(window_pixel(*window, 310, 300), {0, 0, 255}, 2));
    EXPECT_TRUE(near(window_pixel(*window, 290, 300), {0, 255, 0}, 2));

    shutdown_event.set();
    ASSERT_TRUE(harness::wait_until([&] { return !thread.alive(); }, 3s));
    preview_resize(1200, 900, "大 1200×900");
    EXPECT_EQ(status_var.get(), "プレビュー画面が見つかりません");
}

TEST_F(PreviewWindow, AFrameErrorShowsTheStatusTextWhileTheControlWindowKeepsWorking) {
    {
        std::lock_guard lock(state_lock);
        shared.vowel_mode_enabled = true;
        shared.vowel_render_mode = "full";
        shared.full_vowel_paths[index_of(VowelKey::closed)] = dir.png("f.png", {10, 10}, {0, 255, 255});
        // The square 10x10 picture scaled to 8000 wide is also 8000 high: 8000 x 8000 x 4 bytes is
        // 256 MB, about twice the cap set below.
        shared.full_vowel_transforms[index_of(VowelKey::closed)] = {0, 0, 8000};
    }
    // An 8000x8000 scaling is within the picture limit, but not within the
    // memory left to this process: the frame fails.
    MemoryCap cap(128ul << 20);
    thread.start(run_preview_safely);
    EXPECT_TRUE(tk::run_until([] { return status_var.get() == ERROR_STATUS; }, 10000));
    EXPECT_TRUE(tk::run_until([&] { return !thread.alive(); }, 5000));
    EXPECT_NE(log().find("| ERROR | Previewスレッドで予期しないエラー"), std::string::npos) << log();

    // The control window still answers: its commands and timers run.
    bool fired = false;
    tk::after(20, [&] { fired = true; });
    EXPECT_TRUE(tk::run_until([&] { return fired; }, 2000));
    tk::call({"wm", "title", ".", "still here"});
    EXPECT_EQ(tk::call({"wm", "title", "."}), "still here");
    // The title is now looked for on the X server, not in Tk. Each look is kept to 100 ms so that
    // Tk is updated between them.
    EXPECT_TRUE(wait_pumping([&] { return h.wait_for_window("still here", 100ms).has_value(); }, 5s));
}

TEST_F(PreviewWindow, FramesThatStayTheSameKeepShowingAndEveryChangeIsDrawn) {
    {
        std::lock_guard lock(state_lock);
        // Width 40 doubles the 20x10 picture to 40x20. Centred on (400, 300), it covers x 380 to
        // 420 and y 290 to 310, inside the character.
        shared.mouth_images = {{.path = dir.png("m.png", {20, 10}, {255, 0, 0}), .x = 0, .y = 0, .width = 40}};
    }
    adjust_mode = true;  // the row mouth is shown at once
    adjust_mouth_index = 0;
    initial_preview_window_pos = {40, 40};
    thread.start(run_preview_safely);
    auto window = h.wait_for_window(PREVIEW_TITLE, 10s);
    ASSERT_TRUE(window);
    auto shows = [&](int x, int y, Rgba colour) {
        return harness::wait_until([&] { return near(window_pixel(*window, x, y), colour, 2); }, 3s);
    };
    EXPECT_TRUE(shows(400, 300, {255, 0, 0}));
    EXPECT_TRUE(shows(400, 200, {0, 0, 255}));
    EXPECT_TRUE(shows(5, 5, {0, 255, 0}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(near(window_pixel(*window, 5, 5), {0, 255, 0}, 2));

    {
        std::lock_guard lock(state_lock);
        shared.background_color = {255, 255, 0};
    }
    EXPECT_TRUE(shows(5, 5, {255, 255, 0}));
    {
        std::lock_guard lock(state_lock);
        shared.mouth_images[0].x = -60;  // the same scaled mouth, moved
    }
    // The mouth's centre moves from x 400 to 340. The old place must show the character again, so
    // a frame that left the earlier mouth standing would fail the next check.
    EXPECT_TRUE(shows(340, 300, {255, 0, 0}));
    EXPECT_TRUE(near(window_pixel(*window, 400, 300), {0, 0, 255}, 2));
    adjust_mode = false;
}

TEST(PreviewWindowPosition, ComesFromTheControlWindowGeometry) {
    harness::Harness h({.openbox = true, .width = 1920, .height = 1080});
    tk::init("preview_window_test", true);
    tk::call({"wm", "geometry", ".", "920x820+60+40"});
    std::pair<int, int> pos = get_preview_window_position();
    // The expected place is built from what Tk reports, since the window manager may not put the
    // window exactly where asked. At x 60, y 40 and width 920 it would be (1000, 88).
    int x = std::stoi(tk::call({"winfo", "x", "."})), w = std::stoi(tk::call({"winfo", "width", "."}));
    int y = std::stoi(tk::call({"winfo", "y", "."}));
    EXPECT_EQ(w, 920);
    EXPECT_EQ(pos, std::make_pair(x + w + 20, y + 48));
}

}  // namespace
