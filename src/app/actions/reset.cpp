/*
 * Puts the configuration back to its defaults after a confirmation, then brings the editors, the
 * shared snapshot and the settings file into line. The settings table drives the work: plain
 * variables are set directly, shaped settings go through the reset_shaped overloads, and settings
 * with their own codec reset themselves. Those walks touch only rows marked for reset. Everything
 * runs as one fixed sequence on the calling thread, and an exception ends it at the step that
 * threw.
 */
#include "app/actions/reset.h"

#include <mutex>

#include "app/actions/loudness_calibration.h"
#include "app/actions/saving.h"
#include "app/actions/vowel_calibration.h"
#include "app/own_settings.h"
#include "app/window.h"
#include "logging/log.h"
#include "placement/background.h"
#include "placement/fixed_display.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/settings_table.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string reset_frame;

namespace {

// Every entry of the map gets the same fallback position and width.
void reset_shaped(const TransformMapSetting& setting) {
    for (const TransformVars& t : *setting.vars) {
        t.x.set(setting.fallback.x);
        t.y.set(setting.fallback.y);
        t.width.set(setting.fallback.width);
    }
}

void reset_shaped(const PathMapSetting& setting) {
    for (const tk::StringVar& var : *setting.vars) var.set("");
}

void reset_shaped(const TargetsSetting& setting) {
    // The lock covers only this clear and is released on return, so it is not held while later
    // steps run traces, share the snapshot or write the file.
    std::lock_guard lock(state_lock);
    setting.value->clear();
}

void reset_shaped(const ColourSetting& setting) { *setting.value = setting.fallback; }

// The order matters: each write runs its trace at once, and the editors'
// loads must see their stores already reset.
void reset_steps() {
    calibration_running = false;

    for_each_plain_setting([](const SettingRow& row, const auto& setting) {
        if (row.reset) setting.var->set(setting.fallback);
    });
    for_each_shaped_setting([](const SettingRow& row, const auto& setting) {
        if (row.reset) reset_shaped(setting);
    });
    load_full_blink_vowel_transform_to_ui();
    refresh_vowel_calibration_labels();
    vowel_calibration_status_var.set("待機中");
    manual_test_mode_var.set("off");
    load_full_vowel_transform_to_ui();
    load_vowel_transform_to_ui();
    adjust_mode_var.set(false);
    adjust_mode = false;
    update_background_preview();

    for_each_setting<OwnSetting>([](const SettingRow& row, const OwnSetting& setting) {
        if (row.reset) own_codec(setting).reset();
    });

    // Kept settings have no variable of their own: collect_current_settings_data reads them back
    // from `settings`. This assignment is what resets them, so it has to come before the save
    // below.
    settings = default_settings();
    load_selected_mouth_transform();
    update_adjust_status();
    sync_shared_settings();
    reload_event.set();

    // The save's own success box is turned off, as the box below already reports the reset.
    save_settings(false);
    log_info("設定初期化");
    tk::show_info("初期化完了", "設定を初期状態に戻しました。");
}

}  // namespace

void reset_settings() {
    if (!tk::ask_yes_no("設定を初期化",
                        "すべての設定を初期状態に戻します。\n\n"
                        "キャラクター画像、口画像、位置、OBS設定などもリセットされます。\n\n"
                        "実行しますか？"))
        return;
    try {
        reset_steps();
    } catch (const std::exception& error) {
        log_exception("設定初期化失敗", error);
        tk::show_error("初期化エラー", error.what());
    }
}

void build_reset_frame() {
    // other_tab must name an existing widget by now, since Tk refuses to create a child whose
    // parent is missing.
    reset_frame = other_tab + ".reset_frame";
    tk::call({"labelframe", reset_frame, "-text", "設定", "-padx", 10, "-pady", 10});
    tk::call({"pack", reset_frame, "-fill", "x", "-padx", 12, "-pady", 8});
    tk::call({"button", reset_frame + ".reset", "-text", "設定を初期化", "-width", 20, "-command",
              tk::command(reset_settings)});
    tk::call({"pack", reset_frame + ".reset", "-pady", 5});
}
