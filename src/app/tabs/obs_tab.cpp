/*
 * Fills two notebook pages by sending Tk commands, and holds the help box and the folder opener
 * that two of their buttons run. A widget's path is its parent's path plus a suffix, so a group or
 * row is created before anything inside it. Within a page, pack stacks the widgets in the order
 * they are packed, so moving a block of calls moves it on screen too.
 */
#include "app/tabs/obs_tab.h"

#include <exception>
#include <vector>

#include "app/actions/reset.h"
#include "app/startup.h"
#include "app/window.h"
#include "app/windows/tools_window.h"
#include "app/windows/usage_guide.h"
#include "logging/log.h"
#include "placement/background.h"
#include "platform/platform.h"
#include "preview/window_control.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "tk/tk.h"

std::string background_frame;
std::string background_row;
std::string background_combo;
std::string info_frame;
std::string log_frame;

namespace {

using List = std::vector<std::string>;

void build_obs_tab() {
    background_frame = build_group(obs_tab, "background_frame", "背景", 10, {"12"});
    // The row frame holds the caption, chooser, swatch and button side by side with "-side left";
    // the hint is packed into the group itself and so falls below them.
    background_row = background_frame + ".background_row";
    tk::call({"frame", background_row});
    tk::call({"pack", background_row});
    tk::call({"label", background_row + ".caption", "-text", "背景色"});
    tk::call({"pack", background_row + ".caption", "-side", "left"});

    background_combo = background_row + ".background_combo";
    List names;
    for (const auto& preset : BACKGROUND_PRESETS) names.emplace_back(preset.first);
    // This entry follows the presets' names. The readonly state limits the user to the listed
    // values, while code can still set the variable to anything.
    names.emplace_back("カスタム");
    tk::call({"ttk::combobox", background_combo, "-textvariable", background_name_var.name(), "-values", names,
              "-state", "readonly", "-width", 15});
    tk::call({"pack", background_combo, "-side", "left", "-padx", 8});
    // Tk sends this event when the user picks from the list, not when code writes
    // background_name_var, so such a write does not reach background_changed through this binding.
    tk::bind(background_combo, "<<ComboboxSelected>>", [](const std::vector<std::string>&) { background_changed(); });

    background_preview = background_row + ".background_preview";
    // The label shows no text; its six spaces only give the swatch a width.
    tk::call({"label", background_preview, "-text", "      ", "-borderwidth", 1, "-relief", "solid"});
    tk::call({"pack", background_preview, "-side", "left"});
    tk::call({"button", background_row + ".custom", "-text", "好きな色", "-command",
              tk::command(choose_custom_background)});
    tk::call({"pack", background_row + ".custom", "-side", "left", "-padx", 8});
    // Comes after the swatch is created and its path is stored in background_preview.
    update_background_preview();

    tk::call({"label", background_frame + ".hint", "-text",
              "キャラに緑が多い場合は青背景、青が多い場合は緑背景がおすすめです。", "-fg", "gray"});
    tk::call({"pack", background_frame + ".hint", "-pady", 10});
    tk::call({"button", obs_tab + ".obs_help", "-text", "OBSで使う方法を見る", "-width", 24, "-command",
              tk::command(show_obs_help)});
    tk::call({"pack", obs_tab + ".obs_help", "-pady", 20});
}

void build_other_tab() {
    info_frame = build_group(other_tab, "info_frame", "アプリ情報", 10, {"12"});
    // The font goes in as a nested list so that family, size and weight stay one option value.
    tk::call({"label", info_frame + ".name", "-text", std::string(APP_NAME) + " " + APP_VERSION, "-font",
              List{"Arial", "12", "bold"}});
    tk::call({"pack", info_frame + ".name"});
    tk::call({"label", info_frame + ".settings_path", "-text", "設定保存先：\n" + SETTINGS_PATH.string(), "-fg",
              "gray"});
    tk::call({"pack", info_frame + ".settings_path", "-pady", 6});

    log_frame = build_group(other_tab, "log_frame", "ログ・エラー", 10, {"8"});
    tk::call({"label", log_frame + ".hint", "-text", "問題が起きた場合の情報を自動的に保存します。", "-fg", "gray"});
    tk::call({"pack", log_frame + ".hint"});
    tk::call({"button", log_frame + ".open", "-text", "ログフォルダを開く", "-width", 22, "-command",
              tk::command(open_log_folder)});
    tk::call({"pack", log_frame + ".open", "-pady", 5});

    // Called between the log group and the guide button, so what it packs into this page lands
    // between them; build_reset_frame comes last for the same reason.
    build_utility_frame();
    tk::call({"button", other_tab + ".guide", "-text", "使い方を見る", "-width", 20, "-command",
              tk::command(show_guide)});
    tk::call({"pack", other_tab + ".guide", "-pady", 8});
    build_reset_frame();
}

}  // namespace

void build_obs_and_other_tabs() {
    build_obs_tab();
    build_other_tab();
}

void show_obs_help() {
    // The first literal is wrapped in std::string because + cannot join two plain literals. Step 3
    // takes the window name from PREVIEW_TITLE, so the text follows a change of that constant.
    tk::show_info("OBSで使う方法", std::string("1. OBSの「ソース」で＋を押す\n\n"
                                             "2.「ウィンドウキャプチャ」を追加\n\n"
                                             "3.「") +
                                     PREVIEW_TITLE +
                                     "」を選択\n\n"
                                     "4. 背景を消す場合は、ソースを右クリック → フィルタ\n\n"
                                     "5.「クロマキー」を追加\n\n"
                                     "※ キャラクターと背景が同じ色だと、その部分まで透明になる場合があります。");
}

namespace {

// Shared by the direct catch and the opener's later callback. It logs before it shows the box, so
// the record is made even if the box cannot open.
void tell_log_folder_failure(const std::exception& e) {
    log_exception("ログフォルダを開けません", e);
    tk::show_error("フォルダを開けません", e.what());
}

}  // namespace

void open_log_folder() {
    try {
        // The opener's own failure comes later, from the thread awaiting it.
        platform::open_folder(DATA_DIR, tell_log_folder_failure);
    } catch (const std::exception& e) {
        // Takes what open_folder throws before it returns, so an early failure ends in the same
        // log entry and box as a late one.
        tell_log_folder_failure(e);
    }
}
