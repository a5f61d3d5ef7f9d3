// Scrolling tab pages: a canvas with a vertical scroll bar beside it and a
// content frame embedded in the canvas, which the tab's groups are packed
// into. The mouse wheel scrolls a page while the pointer is over its canvas.
#pragma once

#include <functional>
#include <string>

struct ScrollingPage {
    std::string page;       // the page frame, created by the caller
    std::string canvas;     // viewport, a child of `page`
    std::string scrollbar;  // a child of `page`
    std::string content;    // a child of `canvas`
    std::string window;     // canvas item embedding `content`, set by build_scrolling_page
};

// Creates the canvas, scroll bar and content frame inside the existing page
// (after whatever the page already holds), packs them and binds the page's
// handlers. Returns `page` with its window item filled in.
ScrollingPage build_scrolling_page(ScrollingPage page);

// The scroll region becomes the bounding box of all the canvas's items.
void update_tab_scrollregion(const ScrollingPage& page);
// The content frame takes the canvas's width.
void resize_tab(const ScrollingPage& page, int width);
// Units one wheel event scrolls: -delta/120 cut toward zero, so a delta
// smaller than 120 in size scrolls nothing.
int wheel_units(int delta);
// Scrolls the page by wheel_units(delta); every failure is ignored.
void tab_mousewheel(const ScrollingPage& page, int delta);
// Makes the page's wheel handler the application-wide wheel binding.
void enable_tab_wheel(const ScrollingPage& page);

// The one application-wide wheel binding, shared by every window that wants
// the wheel wherever the pointer is. On X11 it covers <MouseWheel>,
// <Button-4> (delta 120) and <Button-5> (delta -120). Binding replaces the
// handler in place; unbinding removes it, whichever it is.
void bind_application_wheel(std::function<void(int delta)> handler);
void unbind_application_wheel();
