// A scrolling page under Xvfb: wheel steps, where the wheel works, and the
// content frame following the canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placement/scrolling.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;

class ScrollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before tk::init, which needs a display to connect to.
        x_server();
        tk::init("scrolling_test", true);
        // A fixed size and position keep the widgets on the screen, where the real pointer can
        // reach them.
        tk::call({"wm", "geometry", ".", "400x300+0+0"});
        tk::call({"ttk::frame", ".page"});
        tk::call({"pack", ".page", "-fill", "both", "-expand", 1});
        page = build_scrolling_page({".page", ".page.canvas", ".page.scrollbar", ".page.canvas.content", {}});
        // Content far taller than the page, in steps of 10 pixels per unit.
        tk::call({"frame", page.content + ".tall", "-height", 3000, "-width", 50});
        tk::call({"pack", page.content + ".tall"});
        tk::call({page.canvas, "configure", "-yscrollincrement", 10});
        settle();
    }
    void TearDown() override { tk::shutdown(); }

    static void settle() {
        tk::call({"update"});
        // The condition is always false, so this runs the event loop for the full 100 ms. Events
        // that the server sends after the update above are handled too.
        tk::run_until([] { return false; }, 100);
    }
    // Top of the view in scroll units.
    int top_unit() const { return std::stoi(tk::call({page.canvas, "canvasy", 0})) / 10; }
    int winfo(const char* what, const std::string& widget) const {
        return std::stoi(tk::call({"winfo", what, widget}));
    }
    // bind without a script returns the present one, and an empty answer means that nothing is
    // bound.
    bool wheel_bound() const { return !tk::call({"bind", "all", "<Button-5>"}).empty(); }
    void pointer_to(const std::string& widget) const {
        // Root coordinates plus half the size give the middle of the widget on the screen, which
        // is what xdotool expects.
        const int x = winfo("rootx", widget) + winfo("width", widget) / 2;
        const int y = winfo("rooty", widget) + winfo("height", widget) / 2;
        ASSERT_EQ(x_server().run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status, 0);
    }
    // X11 reports one wheel notch down as a click of button 5.
    void wheel_down() const { ASSERT_EQ(x_server().run({"xdotool", "click", "5"}).status, 0); }

    ScrollingPage page;
};

TEST_F(ScrollingTest, WheelDeltaScrollsWholeNotchesOnly) {
    struct Case {
        std::vector<int> deltas;
        int units;  // + down
    };
    // Each event is divided by 120 and cut towards zero: 180 scrolls one unit, 119 none. The rest
    // is not carried over, so ten events of -12 scroll nothing although they add up to a full
    // notch.
    const std::vector<Case> cases = {
        {{120}, -1}, {{-120}, 1}, {{240}, -2}, {{-360}, 3}, {{180}, -1}, {{60}, 0},
        {{-60}, 0},  {{119}, 0},  {std::vector<int>(10, -12), 0},
    };
    // The wheel is bound while the pointer is over the canvas, so it has to enter before the
    // events count.
    tk::call({"event", "generate", page.canvas, "<Enter>"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deltas.front());
        tk::call({page.canvas, "yview", "moveto", 0});
        // Starting at unit 10 leaves room to scroll up; from the top, a delta of 240 could not
        // show its two units.
        tk::call({page.canvas, "yview", "scroll", 10, "units"});
        settle();
        // The event goes to a widget inside the content, so it scrolls through the
        // application-wide binding and not through one on the canvas.
        for (int delta : c.deltas)
            tk::call({"event", "generate", page.content + ".tall", "<MouseWheel>", "-delta", delta});
        settle();
        EXPECT_EQ(top_unit(), 10 + c.units);
    }
}

TEST_F(ScrollingTest, WheelBindingLivesFromEnterToLeave) {
    EXPECT_FALSE(wheel_bound());
    tk::call({"event", "generate", page.canvas, "<Enter>"});
    EXPECT_TRUE(wheel_bound());
    tk::call({"event", "generate", page.canvas, "<Leave>"});
    EXPECT_FALSE(wheel_bound());
    // Leaving has to clear the other wheel events as well, not just the button checked by
    // wheel_bound.
    EXPECT_TRUE(tk::call({"bind", "all", "<MouseWheel>"}).empty());
    EXPECT_TRUE(tk::call({"bind", "all", "<Button-4>"}).empty());

    // Leaving removes whatever handler holds the slot.
    int other = 0;
    // Takes the place of the page's own handler while the pointer is still inside.
    bind_application_wheel([&](int) { ++other; });
    tk::call({"event", "generate", page.canvas, "<Leave>"});
    EXPECT_FALSE(wheel_bound());
    EXPECT_EQ(other, 0);
}

// A real notch from the X server: over the page it scrolls, over the scroll
// bar it does not.
TEST_F(ScrollingTest, RealNotchScrollsOverTheCanvasOnly) {
    pointer_to(page.canvas);
    // Enter arrives from the server some time after the pointer moves, and a click sent before the
    // binding exists would scroll nothing.
    ASSERT_TRUE(tk::run_until([&] { return wheel_bound(); }, 3000));
    wheel_down();
    ASSERT_TRUE(tk::run_until([&] { return top_unit() != 0; }, 3000));
    const int after_notch = top_unit();
    EXPECT_GT(after_notch, 0);

    pointer_to(page.scrollbar);
    // Moving to the scroll bar leaves the canvas, which removes the binding. Waiting for that
    // keeps the next click from meeting the old one.
    ASSERT_TRUE(tk::run_until([&] { return !wheel_bound(); }, 3000));
    wheel_down();
    settle();
    // Nothing is expected to happen, so there is no condition to wait for; the extra time lets a
    // late scroll show itself.
    tk::run_until([] { return false; }, 300);
    EXPECT_EQ(top_unit(), after_notch);
}

TEST_F(ScrollingTest, ContentFollowsCanvasWidthAndScrollRegionFollowsContent) {
    EXPECT_EQ(winfo("width", page.content), winfo("width", page.canvas));
    const int narrow = winfo("width", page.canvas);
    tk::call({"wm", "geometry", ".", "700x300"});
    // The resize takes effect later, so the test waits for the canvas to grow before it compares
    // widths.
    ASSERT_TRUE(tk::run_until([&] { return winfo("width", page.canvas) > narrow; }, 3000));
    settle();
    EXPECT_EQ(winfo("width", page.content), winfo("width", page.canvas));
    // The scroll bar keeps its place at the right edge.
    EXPECT_EQ(winfo("x", page.scrollbar) + winfo("width", page.scrollbar), winfo("width", page.page));

    // Read anew on each call. The four items are left, top, right and bottom, so [3] is the
    // content's height and [2] its width.
    auto region = [&] { return tk::split_list(tk::call({page.canvas, "cget", "-scrollregion"})); };
    ASSERT_EQ(region().size(), 4u);
    EXPECT_EQ(region()[3], "3000");
    // Shrinking the content must pull the region in as well, or the page could scroll into empty
    // space.
    tk::call({page.content + ".tall", "configure", "-height", 1200});
    settle();
    EXPECT_EQ(region()[3], "1200");
    EXPECT_EQ(region()[2], std::to_string(winfo("width", page.canvas)));
}

}  // namespace
