/*
 * Builds a canvas around a content frame and keeps the two in step: the canvas sets the frame's
 * width, and the frame's size in turn sets the scroll region. Wheel events arrive through bindings
 * on Tk's "all" tag, taken when the pointer enters a page's canvas and dropped when it leaves, so
 * the page that bound last gets them. The handlers hold their own copies of the ScrollingPage.
 */
#include "placement/scrolling.h"

#include <cmath>
#include <string_view>

#include "tk/tk.h"

ScrollingPage build_scrolling_page(ScrollingPage page) {
    tk::call({"canvas", page.canvas, "-highlightthickness", 0});
    // Each side of the link is a command prefix passed as one list argument: Tk appends words such
    // as "moveto 0.5" to this one, and the visible range's two fractions to the canvas's.
    tk::call({"ttk::scrollbar", page.scrollbar, "-orient", "vertical", "-command",
              std::vector<std::string>{page.canvas, "yview"}});
    tk::call({page.canvas, "configure", "-yscrollcommand", std::vector<std::string>{page.scrollbar, "set"}});
    // Packed first, the scroll bar keeps its width when the window narrows.
    tk::call({"pack", page.scrollbar, "-side", "right", "-fill", "y"});
    tk::call({"pack", page.canvas, "-side", "left", "-fill", "both", "-expand", 1});
    tk::call({"frame", page.content});
    // The bindings below copy `page`, so the window item has to be filled in before them;
    // resize_tab would otherwise have no item to widen.
    page.window = tk::call({page.canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", page.content});

    tk::bind(page.content, "<Configure>", [page](const auto&) { update_tab_scrollregion(page); });
    tk::bind(
        page.canvas, "<Configure>", [page](const auto& f) { resize_tab(page, std::stoi(f.at(0))); }, {"%w"});
    tk::bind(page.canvas, "<Enter>", [page](const auto&) { enable_tab_wheel(page); });
    tk::bind(page.canvas, "<Leave>", [](const auto&) { unbind_application_wheel(); });
    // Tk's own scroll-bar bindings would scroll the page by five units per
    // notch; the wheel scrolls a page only from its canvas.
    for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
        tk::call({"bind", page.scrollbar, sequence, "break"});
    return page;
}

void update_tab_scrollregion(const ScrollingPage& page) {
    tk::call({page.canvas, "configure", "-scrollregion", tk::call({page.canvas, "bbox", "all"})});
}

void resize_tab(const ScrollingPage& page, int width) {
    tk::call({page.canvas, "itemconfigure", page.window, "-width", width});
}

// A positive delta (wheel turned up) gives negative units, which move the view up: 120 gives -1,
// -240 gives 2, and 300 gives -2.5, cut to -2.
int wheel_units(int delta) { return static_cast<int>(std::trunc(-1.0 * (delta / 120.0))); }

void tab_mousewheel(const ScrollingPage& page, int delta) {
    try {
        const int units = wheel_units(delta);
        if (units != 0) tk::call({page.canvas, "yview", "scroll", units, "units"});
    } catch (...) {
    }
}

void enable_tab_wheel(const ScrollingPage& page) {
    bind_application_wheel([page](int delta) { tab_mousewheel(page, delta); });
}

void bind_application_wheel(std::function<void(int delta)> handler) {
    tk::bind(
        "all", "<MouseWheel>",
        [handler](const std::vector<std::string>& f) {
            int delta = 0;
            try {
                delta = std::stoi(f.at(0));
            } catch (...) {
                return;  // an event without a usable delta scrolls nothing
            }
            handler(delta);
        },
        {"%D"});
    // X11 reports wheel notches as presses of button 4 (up) and button 5 (down) with no delta, so
    // one full notch is supplied; wheel_units makes -1 and 1 of them.
    tk::bind("all", "<Button-4>", [handler](const auto&) { handler(120); });
    tk::bind("all", "<Button-5>", [handler](const auto&) { handler(-120); });
}

void unbind_application_wheel() {
    // The sequences have to match those bound above: one left out would go on calling its handler
    // after the pointer has left the canvas.
    for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) tk::unbind("all", sequence);
}
