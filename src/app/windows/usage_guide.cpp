#include "app/windows/usage_guide.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/saving.h"
#include "logging/log.h"
#include "platform/resources.h"
#include "state/settings.h"
#include "tk/tk.h"

namespace {

using List = std::vector<std::string>;

constexpr const char* GUIDE_TEXT =
    "①「基本設定」でキャラクター画像を選びます。\n\n"
    "② 使用するマイクを選びます。\n\n"
    "③「口パク設定」で口画像を追加します。\n\n"
    "④「声の大きさを自動設定」で普段の声を測定します。\n\n"
    "⑤ 口画像ごとに位置と大きさを合わせます。\n\n"
    "⑥「OBS設定」で背景色を選びます。\n\n"
    "⑦「その他」→「便利機能」からプリセットや母音感度、バックアップを使えます。\n\n"
    "最後に設定を保存してください。";

bool first_run_completed() {
    auto it = settings.find("first_run_completed");
    return it != settings.end() && stored_truth(*it);
}

// The icon is optional here: any failure leaves the guide without one.
void set_guide_icon(const std::string& guide) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(ICON_PATH, ec)) return;
        const std::string photo = icon_photo(ICON_PATH);
        // iconphoto copies the pixels, so the image is not needed afterwards.
        tk::call({"wm", "iconphoto", guide, photo});
        tk::call({"image", "delete", photo});
    } catch (...) {
    }
}

// The corner of the window's frame, title bar included, as "wm geometry"
// gives it ("winfo x" would give the inner area's).
std::pair<int, int> frame_position(const std::string& window) {
    const std::string geometry = tk::call({"wm", "geometry", window});
    int width = 0, height = 0, x = 0, y = 0;
    char x_sign = 0, y_sign = 0;
    // An offset from the right or bottom edge ("-") is never asked for.
    if (std::sscanf(geometry.c_str(), "%dx%d%c%d%c%d", &width, &height, &x_sign, &x, &y_sign, &y) != 6 ||
        x_sign != '+' || y_sign != '+')
        throw TracedError("ウィンドウ位置を読めません: " + geometry);
    return {x, y};
}

void place_guide(const std::string& guide) {
    try {
        tk::call({"update", "idletasks"});
        auto [root_x, root_y] = frame_position(".");
        auto [gx, gy] = guide_position(root_x, root_y);
        tk::call({"wm", "geometry", guide, "540x540+" + std::to_string(gx) + "+" + std::to_string(gy)});
    } catch (...) {
        log_current_exception("使い方ウィンドウ位置調整失敗");
    }
}

void close_guide(const std::string& guide, const tk::BoolVar& show_again_var) {
    settings["first_run_completed"] = !show_again_var.get();
    // Its own boxes report a failure; the guide closes all the same.
    save_settings(false);
    tk::call({"destroy", guide});
}

}  // namespace

std::pair<int, int> guide_position(int root_x, int root_y) {
    return {std::max(20, root_x + 30), std::max(20, root_y + 30)};
}

void show_guide() {
    static int guides = 0;
    const std::string guide = ".guide" + std::to_string(++guides);
    tk::call({"toplevel", guide});
    tk::call({"wm", "title", guide, "Talvenor - 使い方"});
    tk::call({"wm", "geometry", guide, "540x540"});
    tk::call({"wm", "transient", guide, "."});
    tk::call({"grab", "set", guide});
    set_guide_icon(guide);

    tk::call({"label", guide + ".heading", "-text", "Talvenor の使い方", "-font", List{"Arial", "16", "bold"}});
    tk::call({"pack", guide + ".heading", "-pady", 15});
    // Wrapped to the room between the margins: the Japanese fonts on X11 run
    // wider than the 540-pixel window was laid out for.
    tk::call({"label", guide + ".steps", "-text", GUIDE_TEXT, "-justify", "left", "-wraplength", 540 - 2 * 30});
    tk::call({"pack", guide + ".steps", "-padx", 30, "-anchor", "w"});

    const tk::BoolVar show_again_var =
        tk::BoolVar::create(tk::unique_name("show_again_var"), !first_run_completed());
    // However the guide goes (its button or the window's close box), its
    // variable goes with it.
    tk::on_destroy(guide, [show_again_var] { show_again_var.remove_traces_and_unset(); });
    tk::call({"checkbutton", guide + ".show_again", "-text", "次回起動時にもこの説明を表示する", "-variable",
              show_again_var.name()});
    tk::call({"pack", guide + ".show_again", "-pady", 12});
    place_guide(guide);

    tk::call({"button", guide + ".close", "-text", "閉じる", "-width", 20, "-command",
              tk::command_for(guide, [guide, show_again_var] { close_guide(guide, show_again_var); })});
    tk::call({"pack", guide + ".close", "-pady", 10});
}

void schedule_first_run_guide() {
    if (!first_run_completed()) tk::after(500, show_guide);
}
