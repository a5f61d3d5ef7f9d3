/*
 * Works out where the preview window opens, and later finds and resizes it through the platform
 * layer. A resize goes from the title lookup to measuring the client and outer rectangles and then
 * to setting a new outer size. Each public function turns a std::exception into a log record and a
 * fall-back value or status text.
 */
#include "preview/window_control.h"

#include "logging/log.h"
#include "platform/platform.h"
#include "state/control_vars.h"
#include "tk/tk.h"

std::pair<int, int> initial_preview_window_pos{80, 80};

namespace {

// Text that is not a number makes stoi throw, which the caller's catch turns into the default
// position.
int winfo(const char* what) { return std::stoi(tk::call({"winfo", what, "."})); }

Size size_of(const platform::RECT& r) { return {r.right - r.left, r.bottom - r.top}; }

}  // namespace

std::pair<int, int> get_preview_window_position(int preview_w, int preview_h) {
    try {
        // Tk puts geometry work off until it is idle; without this the sizes read below could be
        // those from before the layout.
        tk::call({"update", "idletasks"});
        ControlWindowGeometry g;
        g.screen_w = winfo("screenwidth");
        g.screen_h = winfo("screenheight");
        g.root_x = winfo("x");
        g.root_y = winfo("y");
        g.root_w = winfo("width");
        g.root_h = winfo("height");
        return preview_window_position(g, {preview_w, preview_h});
    } catch (const std::exception& e) {
        log_exception("プレビュー配置計算失敗", e);
        return {80, 80};
    }
}

std::optional<unsigned long> get_preview_hwnd() {
    try {
        platform::WindowId window = platform::find_window(PREVIEW_TITLE);
        if (window == 0) return std::nullopt;
        return window;
    } catch (const std::exception& e) {
        log_exception("Previewウィンドウ取得失敗", e);
        return std::nullopt;
    }
}

void preview_resize(int client_width, int client_height, const std::string& label) {
    std::optional<unsigned long> window = get_preview_hwnd();
    // A failed lookup ends here too, already logged, with the same status text as a window that is
    // not open.
    if (!window) {
        status_var.set("プレビュー画面が見つかりません");
        return;
    }
    try {
        // The frame is measured anew on every press.
        Size target = outer_size_for_client({client_width, client_height},
                                            size_of(platform::get_client_rect(*window)),
                                            size_of(platform::get_window_rect(*window)));
        platform::set_window_size(*window, target.width, target.height);
        status_var.set("プレビューサイズ: " + label);
    } catch (const std::exception& e) {
        log_exception("Previewサイズ変更失敗", e);
        status_var.set("プレビューサイズを変更できませんでした");
    }
}

