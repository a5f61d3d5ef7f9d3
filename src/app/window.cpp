/*
 * Builds the fixed parts of the control window by sending Tcl commands through tk::call, and
 * leaves the resulting widget paths in globals for the code that fills the tabs. A path is made by
 * extending its parent's path, so a global has to be assigned before something is derived from it.
 * build_header_and_notebook therefore runs first: build_footer_and_toolbar packs its two frames
 * relative to the notebook path set there. build_group and build_hint_label keep no state and work
 * on the path the caller passes in.
 */
#include "app/window.h"

#include <vector>

#include "app/actions/saving.h"
#include "app/startup.h"
#include "app/windows/usage_guide.h"
#include "placement/fixed_display.h"
#include "placement/scrolling.h"
#include "preview/window_control.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "tk/tk.h"

// Empty until the build functions assign them, so code that extends one of these paths has to run
// after the function that sets it.
std::string header;
std::string notebook;
std::string basic_tab;
std::string mouth_tab_page, mouth_tab_canvas, mouth_tab_scrollbar, mouth_tab, mouth_tab_window;
std::string blink_tab_page, blink_tab_canvas, blink_tab_scrollbar, blink_tab, blink_tab_window;
std::string vowel_tab_page, vowel_tab_canvas, vowel_tab_scrollbar, vowel_tab, vowel_tab_window;
std::string vowel_status_frame;
std::string obs_tab;
std::string other_tab_page, other_tab_canvas, other_tab_scrollbar, other_tab, other_tab_window;
std::string footer;
std::string preview_toolbar;

namespace {

using List = std::vector<std::string>;  // passed as one Tcl list

// The name and the version are separate labels, because one label has one font.
void build_header() {
    header = ".header";
    tk::call({"frame", header});
    tk::call({"pack", header, "-side", "top", "-fill", "x", "-padx", 14, "-pady", List{"10", "4"}});
    tk::call({"label", header + ".name", "-text", APP_NAME, "-font", List{"Arial", "20", "bold"}});
    tk::call({"pack", header + ".name", "-side", "left"});
    tk::call({"label", header + ".version", "-text", std::string(" ") + APP_VERSION, "-font", List{"Arial", "9"},
              "-fg", "gray"});
    // Padded above so that the smaller text sits lower.
    tk::call({"pack", header + ".version", "-side", "left", "-pady", List{"9", "0"}});
}

// Called by build_scrolling_tab as its strip. It can already read vowel_tab_page, because the page
// parameter there is a reference to that global and is assigned before the call.
void build_vowel_status_strip() {
    vowel_status_frame = vowel_tab_page + ".vowel_status_frame";
    tk::call({"frame", vowel_status_frame});
    tk::call({"pack", vowel_status_frame, "-fill", "x", "-padx", 12, "-pady", List{"8", "2"}});
    tk::call({"label", vowel_status_frame + ".caption", "-text", "現在の判定", "-fg", "gray", "-font",
              List{"Arial", "9"}});
    tk::call({"pack", vowel_status_frame + ".caption", "-side", "left"});
    // Tied to the variable by name, so the text follows each write to it without further code
    // here.
    tk::call({"label", vowel_status_frame + ".live", "-textvariable", vowel_live_var.name(), "-font",
              List{"Arial", "13", "bold"}, "-padx", 10});
    tk::call({"pack", vowel_status_frame + ".live", "-side", "left"});
}

// A themed page in the notebook holding a scrolling content frame; `strip`
// builds what stays above the scroll area.
void build_scrolling_tab(const std::string& name, std::string& page, std::string& canvas, std::string& scrollbar,
                         std::string& content, std::string& window, void (*strip)() = nullptr) {
    // The parameters are references to the globals, filled from the outside in. With the name
    // "mouth_tab" the page is .notebook.mouth_tab_page, the canvas is mouth_tab_canvas inside that
    // page, and the content frame is mouth_tab inside the canvas.
    page = notebook + "." + name + "_page";
    canvas = page + "." + name + "_canvas";
    scrollbar = page + "." + name + "_scrollbar";
    content = canvas + "." + name;
    tk::call({"ttk::frame", page});
    // Before the scroll area is built, so that the strip is packed first and claims the top of the
    // page.
    if (strip) strip();
    // The canvas item is the one value not chosen here, so it is taken from the result.
    window = build_scrolling_page({page, canvas, scrollbar, content, {}}).window;
}

}  // namespace

void build_header_and_notebook() {
    // One handler serves all three variables. It is attached before the first widget is made, so a
    // later write from a widget reaches it.
    for (const tk::IntVar* var : {&mouth_x_var, &mouth_y_var, &mouth_width_var})
        var->trace_write(on_adjust_transform_changed);

    build_header();

    // Packed to expand, so the notebook absorbs the height that the header, toolbar and footer
    // leave over.
    notebook = ".notebook";
    tk::call({"ttk::notebook", notebook});
    tk::call({"pack", notebook, "-fill", "both", "-expand", 1, "-padx", 12, "-pady", 6});

    // Not a scrolling page: the page frame is itself the content frame, as it is for obs_tab
    // below.
    basic_tab = notebook + ".basic_tab";
    tk::call({"ttk::frame", basic_tab});
    build_scrolling_tab("mouth_tab", mouth_tab_page, mouth_tab_canvas, mouth_tab_scrollbar, mouth_tab,
                        mouth_tab_window);
    build_scrolling_tab("blink_tab", blink_tab_page, blink_tab_canvas, blink_tab_scrollbar, blink_tab,
                        blink_tab_window);
    build_scrolling_tab("vowel_tab", vowel_tab_page, vowel_tab_canvas, vowel_tab_scrollbar, vowel_tab,
                        vowel_tab_window, build_vowel_status_strip);
    obs_tab = notebook + ".obs_tab";
    tk::call({"ttk::frame", obs_tab});
    // Scrolls too: with the fonts here its groups are taller than a
    // notebook at the window's minimum height.
    build_scrolling_tab("other_tab", other_tab_page, other_tab_canvas, other_tab_scrollbar, other_tab,
                        other_tab_window);

    // The order here is the order of the tabs from left to right. Scrolling tabs are added by
    // their outer page, since the notebook has to manage the frame that holds both canvas and
    // scrollbar, not the content inside it.
    const std::pair<const std::string*, const char*> tabs[] = {
        {&basic_tab, "基本設定"},      {&mouth_tab_page, "口パク設定"}, {&blink_tab_page, "まばたき設定"},
        {&vowel_tab_page, "あいうえお口パク"}, {&obs_tab, "OBS設定"},       {&other_tab_page, "その他"},
    };
    for (const auto& [page, text] : tabs) tk::call({notebook, "add", *page, "-text", text});
}

void build_footer_and_toolbar() {
    footer = ".footer";
    tk::call({"frame", footer});
    // At the bottom and ahead of the notebook in the packing order, so that
    // a short window takes its height from the notebook, never from these.
    tk::call({"pack", footer, "-side", "bottom", "-before", notebook, "-fill", "x", "-padx", 12, "-pady",
              List{"0", "8"}});
    tk::call({"label", footer + ".status", "-textvariable", status_var.name(), "-fg", "gray"});
    tk::call({"pack", footer + ".status", "-side", "left"});
    // Packed from the right: the first button ends up at the right edge.
    tk::call({"button", footer + ".save", "-text", "設定を保存", "-width", 14, "-command",
              tk::command([] { save_settings(); })});
    tk::call({"pack", footer + ".save", "-side", "right", "-padx", 4});
    tk::call({"button", footer + ".guide", "-text", "使い方", "-width", 9, "-command", tk::command(show_guide)});
    tk::call({"pack", footer + ".guide", "-side", "right", "-padx", 4});

    // Also packed at the bottom with -before the notebook, but after the footer. The packing order
    // becomes header, footer, toolbar, notebook, which puts the toolbar directly above the footer.
    preview_toolbar = ".preview_toolbar";
    tk::call({"labelframe", preview_toolbar, "-text", "プレビュー操作", "-padx", 8, "-pady", 5});
    tk::call({"pack", preview_toolbar, "-side", "bottom", "-before", notebook, "-fill", "x", "-padx", 12, "-pady",
              List{"0", "6"}});
    tk::call({"label", preview_toolbar + ".size_label", "-text", "表示サイズ:"});
    tk::call({"pack", preview_toolbar + ".size_label", "-side", "left", "-padx", List{"0", "4"}});
    struct Size {
        // Last part of the button's widget path, as in .preview_toolbar.standard, so it has to
        // differ between the sizes.
        const char* name;
        int width, height;
        const char* text;
    };
    for (const Size& size : {Size{"standard", 800, 600, "標準 800×600"}, Size{"large", 1200, 900, "大 1200×900"},
                             Size{"xlarge", 1600, 1200, "特大 1600×1200"}}) {
        const std::string button = preview_toolbar + "." + size.name;
        // The lambda copies size. The loop variable refers into a temporary list that is gone by
        // the time the button is pressed.
        tk::call({"button", button, "-text", size.text, "-command",
                  tk::command([size] { preview_resize(size.width, size.height, size.text); })});
        tk::call({"pack", button, "-side", "left", "-padx", 2});
    }
}

// The frame is a child of parent, so parent must exist already. An empty pady lets the caller
// place the frame by other means, using the returned path; otherwise pady is a Tk pad list such as
// {"0", "6"}, the space above and the space below.
std::string build_group(const std::string& parent, const char* name, const char* title, int padding,
                        const std::vector<std::string>& pady) {
    const std::string frame = parent + "." + name;
    tk::call({"labelframe", frame, "-text", title, "-padx", padding, "-pady", padding});
    if (!pady.empty()) tk::call({"pack", frame, "-fill", "x", "-padx", 12, "-pady", pady});
    return frame;
}

// No wrap length is set, so lines break only where the text itself holds a newline.
void build_hint_label(const std::string& path, std::string_view text) {
    tk::call({"label", path, "-text", text, "-justify", "left", "-foreground", "gray", "-font", List{"Arial", "9"}});
}
