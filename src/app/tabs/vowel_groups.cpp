/*
 * Builds two small groups whose widgets are tied to control variables, so state passes through the
 * variables and not through the widget paths. The check box also calls sync_shared_settings
 * itself, while the spin box has no command and relies on its variable's write trace.
 */
#include "app/tabs/vowel_groups.h"

#include <vector>

#include "app/window.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string vowel_mode_frame;
std::string vowel_threshold_frame;

namespace {
using List = std::vector<std::string>;
}

void build_vowel_mode_frame() {
    vowel_mode_frame = build_group(vowel_tab, "vowel_mode_frame", "母音認識", 10, {"12", "6"});
    const std::string check = vowel_mode_frame + ".enabled";
    // Tk writes the variable before it runs the command, so the sync already reads the new state.
    tk::call({"checkbutton", check, "-text", "あ・い・う・え・お の自動口パクを使う", "-variable",
              vowel_mode_enabled_var.name(), "-command", tk::command(sync_shared_settings)});
    tk::call({"pack", check, "-anchor", "w"});
    const std::string note = vowel_mode_frame + ".note";
    build_hint_label(note,
                     "マイク音声の周波数から母音を推定する実験機能です。\n環境や声質によって判定がずれる場合があります。");
    tk::call({"pack", note, "-anchor", "w", "-pady", List{"6", "0"}});
}

void build_vowel_threshold_frame() {
    vowel_threshold_frame = build_group(vowel_tab, "vowel_threshold_frame", "無音判定", 10, {"6"});
    const std::string label = vowel_threshold_frame + ".label";
    tk::call({"label", label, "-text", "この音量未満は口閉じ"});
    tk::call({"pack", label, "-side", "left"});
    // Themed: the classic spin box rewrites its variable when it is created.
    const std::string spin = vowel_threshold_frame + ".spin";
    // The range and step govern the arrows: from 0.0050 one step up gives 0.0060, shown with four
    // decimals. Typed text goes to the variable as it is entered.
    tk::call({"ttk::spinbox", spin, "-from", 0.0001, "-to", 0.1, "-increment", 0.001, "-format", "%.4f", "-width",
              10, "-textvariable", vowel_silence_threshold_var.name()});
    tk::call({"pack", spin, "-side", "left", "-padx", 8});
}
