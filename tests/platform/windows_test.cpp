// Other clients' windows, looked at through Tk's display under a private X
// server (with openbox where frames matter).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/harness.h"
#include "platform/platform.h"
#include "tk/tk.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using platform::RECT;

const std::string preview_title = "Talvenor - OBS Preview 顔ｶﾅ×";

// A plain X client of its own, like the preview thread's SDL connection.
class OtherClient {
public:
    // A null name makes Xlib use DISPLAY, so the server must be running first. A failed connection
    // leaves a null pointer, which start() checks for.
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    Window create(int x, int y, unsigned w, unsigned h) {
        // The window has no border and is not mapped yet. XSync, here and in the methods below,
        // returns only when the server has handled the request, so Tk's separate connection sees
        // the change at once.
        Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0);
        XSync(display_, False);
        return win;
    }
    void set_net_name(Window w, const std::string& utf8) {
        XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XSync(display_, False);
    }
    // WM_NAME as Latin-1 STRING.
    void set_wm_name(Window w, const std::string& latin1) {
        XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
        XSync(display_, False);
    }
    // Asks the window manager to keep the position the window was created at.
    void keep_position(Window w, int x, int y) {
        // Must be set before the window is mapped, as that is when a window manager reads the
        // hints to place it.
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(display_, w, &hints);
        XSync(display_, False);
    }
    void map(Window w) {
        XMapWindow(display_, w);
        XSync(display_, False);
    }
    void destroy(Window w) {
        XDestroyWindow(display_, w);
        XSync(display_, False);
    }

private:
    Display* display_;
};

class WindowsTest : public ::testing::Test {
protected:
    // Called by each test rather than from SetUp, since the test chooses whether openbox runs. The
    // harness comes first because Tk and the client both connect to its X server.
    void start(bool openbox) {
        harness_ = std::make_unique<harness::Harness>(harness::Options{.openbox = openbox});
        tk::init("platform_tests", true);
        client_ = std::make_unique<OtherClient>();
        ASSERT_NE(client_->display(), nullptr);
    }
    // Runs in the reverse order of start(): both connections have to be closed before the server
    // goes, as Xlib by default ends the process when it loses its server. The interpreter is
    // checked because start() may have stopped before Tk was up.
    void TearDown() override {
        client_.reset();
        if (tk::interp()) tk::shutdown();
        harness_.reset();
    }
    std::unique_ptr<harness::Harness> harness_;
    std::unique_ptr<OtherClient> client_;
};

TEST_F(WindowsTest, FindsATkToplevelByItsExactUtf8Title) {
    start(false);
    tk::call({"toplevel", ".p", "-width", 320, "-height", 240});
    tk::call({"wm", "title", ".p", preview_title});
    tk::update();
    auto seen = harness_->wait_for_window(preview_title, 10s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(platform::find_window(preview_title), *seen);
    // Near misses: a leading part of the title, a space too many, other letter case, and no title
    // at all.
    const std::string others[] = {"Talvenor - OBS Preview", preview_title + " ", "talvenor - obs preview 顔ｶﾅ×", ""};
    for (const auto& other : others)
        EXPECT_EQ(platform::find_window(other), 0u) << other;
    EXPECT_EQ(platform::get_client_rect(*seen), (RECT{0, 0, 320, 240}));
}

TEST_F(WindowsTest, NetWmNameWinsOverWmName) {
    start(false);
    Window both = client_->create(10, 10, 50, 50);
    client_->set_wm_name(both, "Talvenor - OBS Preview");
    client_->set_net_name(both, "something else");
    Window latin = client_->create(10, 10, 50, 50);
    client_->set_wm_name(latin, "Caf\xe9");  // Latin-1 é
    Window net_only = client_->create(10, 10, 50, 50);
    client_->set_net_name(net_only, preview_title);
    // WM_NAME of the first window does match, but its _NET_WM_NAME hides it. The Latin-1 name is
    // converted before comparing: the single byte E9 has to match the two-byte é of the UTF-8
    // argument.
    EXPECT_EQ(platform::find_window("Talvenor - OBS Preview"), 0u);
    EXPECT_EQ(platform::find_window("something else"), both);
    EXPECT_EQ(platform::find_window("Café"), latin);
    EXPECT_EQ(platform::find_window(preview_title), net_only);  // unmapped windows count too
}

TEST_F(WindowsTest, UnmanagedWindowRectanglesAreItsOwn) {
    start(false);
    Window w = client_->create(100, 50, 320, 240);
    client_->set_net_name(w, preview_title);
    client_->map(w);
    ASSERT_EQ(platform::find_window(preview_title), w);
    EXPECT_EQ(platform::get_client_rect(w), (RECT{0, 0, 320, 240}));
    // With no window manager there is no frame, so the edges follow from position and size: 100 +
    // 320 = 420 and 50 + 240 = 290. After the resize they are 100 + 800 = 900 and 50 + 600 = 650.
    EXPECT_EQ(platform::get_window_rect(w), (RECT{100, 50, 420, 290}));
    platform::set_window_size(w, 800, 600);
    EXPECT_EQ(platform::get_window_rect(w), (RECT{100, 50, 900, 650}));
}

TEST_F(WindowsTest, FramedWindowResizeGivesTheClientAreaItsSize) {
    start(true);
    Window w = client_->create(60, 40, 320, 240);
    client_->set_net_name(w, preview_title);
    client_->keep_position(w, 60, 40);
    client_->map(w);
    // openbox adds the frame some time after the map request. The window rectangle includes the
    // frame, so a height above the client's 240 shows that it is there.
    ASSERT_TRUE(harness::wait_until(
        [&] {
            RECT r = platform::get_window_rect(w);
            return r.bottom - r.top > 240;
        },
        10s))
        << "openbox gave the window no frame";
    RECT client = platform::get_client_rect(w);
    RECT outer = platform::get_window_rect(w);
    // The client rectangle starts at 0, 0, so its right and bottom are its width and height.
    // set_window_size takes the outer size: if the outer height were 262, border_h would be 22,
    // and asking for 922 would leave the client area 900.
    int border_w = (outer.right - outer.left) - client.right;
    int border_h = (outer.bottom - outer.top) - client.bottom;
    EXPECT_GE(border_h, 1);
    platform::set_window_size(w, 1200 + border_w, 900 + border_h);
    EXPECT_TRUE(harness::wait_until([&] { return platform::get_client_rect(w) == RECT{0, 0, 1200, 900}; }, 10s));
    RECT after = platform::get_window_rect(w);
    EXPECT_EQ(after.left, outer.left);
    EXPECT_EQ(after.top, outer.top);
    EXPECT_EQ(after.right - after.left, 1200 + border_w);
    EXPECT_EQ(after.bottom - after.top, 900 + border_h);
    // The harness's independent view agrees.
    auto info = harness_->window_info(w);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1200);
    EXPECT_EQ(info->height, 900);
}

// Xlib's default handler ends the process on a request for a window that is gone, so platform has
// to catch that error and throw its own. The lookups at the end show that the connection is still
// usable.
TEST_F(WindowsTest, AVanishedWindowIsAnErrorNotACrash) {
    start(false);
    Window w = client_->create(0, 0, 10, 10);
    client_->destroy(w);
    EXPECT_THROW(platform::get_client_rect(w), platform::Error);
    EXPECT_THROW(platform::get_window_rect(w), platform::Error);
    EXPECT_THROW(platform::set_window_size(w, 100, 100), platform::Error);
    // Tk's display still works afterwards.
    EXPECT_EQ(platform::find_window("nothing has this title"), 0u);
    tk::call({"toplevel", ".after"});
    tk::update();
}

// Uses no fixture, so neither Tk nor its display is up; the lookups must throw and not report "not
// found".
TEST(WindowsWithoutTk, LookupsFail) {
    EXPECT_THROW(platform::find_window("x"), platform::Error);
    EXPECT_THROW(platform::get_client_rect(1), platform::Error);
}

}  // namespace
