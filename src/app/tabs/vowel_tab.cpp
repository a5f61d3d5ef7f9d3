/*
 * Assembles the vowel tab, and drives the building of the blink tab along with it. Widgets come
 * first, then the write traces that link the control variables to their handlers, then the first
 * loads of the two vowel editors. The picture grids and placement editors are shared builders, fed
 * here with each mode's variables, pickers and limits. The order matters twice over: it decides
 * the layout of the page, and the wiring needs fields that the editor panels create.
 */
#include "app/tabs/vowel_tab.h"

#include <initializer_list>
#include <tuple>
#include <vector>

#include "app/actions/pickers.h"
#include "app/tabs/blink_tab.h"
#include "app/tabs/draw_modes.h"
#include "app/tabs/vowel_calibration_group.h"
#include "app/tabs/vowel_groups.h"
#include "app/tabs/vowel_panels.h"
#include "app/window.h"
#include "app/windows/bulk_mapping_window.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "tk/tk.h"

std::string vowel_render_mode_frame;
std::string vowel_bulk_frame;
std::string vowel_images_frame;
std::string full_vowel_images_frame;
std::string full_vowel_adjust_frame;
std::string vowel_adjust_frame;

namespace {

using Pad = std::vector<std::string>;

// Shared opening of both editors' help. The callers wrap it in std::string before they append the
// sentence that differs.
const char* const VOWEL_EDITOR_HELP_HEAD =
    "closed / あ / い / う / え / お を切り替えると、\n"
    "それぞれ別々の位置・幅が読み込まれます。\n"
    "左右は ←左 / 右→、上下は ↑上 / 下↓ です。\n";

// The vowel tab down to the empty mouth-part picture group.
void build_vowel_tab_groups() {
    build_vowel_mode_frame();
    build_vowel_calibration_frame();
    vowel_render_mode_frame = build_group(vowel_tab, "vowel_render_mode_frame", "口パク方式", 10, Pad{"6"});
    vowel_bulk_frame = build_group(vowel_tab, "vowel_bulk_frame", "画像の一括読み込み", 8, Pad{"0", "6"});
    build_bulk_hint(vowel_bulk_frame, "使う方式に合わせて、口パーツまたは完成画像をフォルダからまとめて登録できます。");
    // Each tuple holds a path suffix, the button text and the import target. The literals decay to
    // const char*, which gives both tuples the one type that the list needs.
    for (auto [name, text, target] : {std::tuple{".parts", "あいうえお口パーツを一括読み込み", "vowel_parts"},
                                      std::tuple{".full", "あいうえお完成画像を一括読み込み", "vowel_full"}}) {
        // The target is captured as its own std::string, so the command does not depend on the
        // loop variable.
        tk::call({"button", vowel_bulk_frame + name, "-text", text, "-command",
                  tk::command([target = std::string(target)] { bulk_import_vowels(target); })});
        tk::call({"pack", vowel_bulk_frame + name, "-fill", "x", "-pady", 2});
    }

    // Created after the bulk group; creation order does not change the layout.
    build_draw_mode_switch(vowel_render_mode_frame, vowel_render_mode_var,
                           "口パーツ方式（キャラ画像の上に口だけ重ねる）",
                           "完成画像方式（あ・い・う・え・お の完成絵を切り替える）",
                           "完成画像方式は、各画像を同じキャンバスサイズ・同じキャラ位置で用意するときれいに切り替わります。");
    // Packed after the mode and bulk groups and before the picture groups, which fixes its place
    // on the page.
    build_vowel_threshold_frame();
    vowel_images_frame = build_group(vowel_tab, "vowel_images_frame", "口画像", 10, Pad{"6"});
}

void build_vowel_panels() {
    // No description is given, so the vowels start at row 0. The finished-picture grid below has
    // one in row 0 and starts at row 1.
    build_picture_grid(vowel_images_frame, {vowel_path_vars, choose_vowel_image, 0, {}});

    full_vowel_images_frame = build_group(vowel_tab, "full_vowel_images_frame", "完成画像方式：キャラクター差分", 10, {});
    build_picture_grid(full_vowel_images_frame,
                       {full_vowel_path_vars, choose_full_vowel_image, 1,
                        "口閉じ・あ・い・う・え・お の「キャラクター全体の完成画像」を登録します。\n"
                        "口だけのPNGではなく、キャラクター全体が入った画像を選んでください。"});

    full_vowel_adjust_frame =
        build_group(vowel_tab, "full_vowel_adjust_frame", "完成画像方式：位置・大きさ（画像ごとに個別保存）", 10, {});
    // The initialiser follows the member order of EditorPanel, so the two numbers are the position
    // limit and the largest width: x and y run from -1000 to 1000 here and the width goes up to
    // 2000. The final true adds the note about the live judgement.
    build_placement_editor(full_vowel_adjust_frame,
                           {full_vowel_editor, full_vowel_adjust_combo, full_vowel_adjust_mode_var,
                            "この完成画像を固定表示して位置を調整する", 1000, 2000, nudge_full_vowel_transform,
                            std::string(VOWEL_EDITOR_HELP_HEAD) +
                                "プレビューでは完成画像をドラッグして移動、マウスホイールで大きさを変更できます。",
                            Pad{"8", "0"}, true});

    vowel_adjust_frame =
        build_group(vowel_tab, "vowel_adjust_frame", "口パーツ方式：位置・大きさ（画像ごとに個別保存）", 10, Pad{"6"});
    // Same panel with a smaller range for the mouth part: x and y run from -500 to 500 and the
    // width goes up to 500. Its nudge function and variables are separate, so the two editors do
    // not share values.
    build_placement_editor(vowel_adjust_frame,
                           {vowel_editor, vowel_adjust_combo, vowel_adjust_mode_var,
                            "この口画像を固定表示して位置を調整する", 500, 500, nudge_vowel_transform,
                            std::string(VOWEL_EDITOR_HELP_HEAD) +
                                "プレビューでは口画像をドラッグして移動、マウスホイールで大きさを変更できます。",
                            Pad{"8", "0"}, true});
}

// One handler serves all paths of a map; the trace is attached to each variable, so typing in a
// path field and setting it from code both reach it.
void trace_paths(const VowelMap<tk::StringVar>& paths) {
    for (const tk::StringVar& path : paths) path.trace_write(rc6_image_changed);
}

// Every group exists by now, so no trace can reach a missing widget.
void wire_settings() {
    blink_path_var.trace_write(rc6_image_changed);
    using Vars = std::initializer_list<const tk::Var*>;
    // The variables have different types, so the loop goes through pointers to their common base,
    // which is enough to attach a trace.
    for (const tk::Var* var : Vars{&blink_min_interval_var, &blink_max_interval_var, &blink_test_display_var})
        var->trace_write(rc6_setting_changed);
    blink_render_mode_var.trace_write(update_blink_render_mode_ui);
    trace_paths(vowel_path_vars);
    trace_paths(full_vowel_path_vars);
    trace_paths(full_blink_vowel_path_vars);
    vowel_render_mode_var.trace_write(update_vowel_render_mode_ui);
    for (const tk::Var* var : Vars{&vowel_mode_enabled_var, &vowel_silence_threshold_var, &vowel_sensitivity_var,
                                   &manual_test_mode_var, &vowel_adjust_mode_var, &full_vowel_adjust_mode_var,
                                   &full_blink_vowel_adjust_mode_var})
        var->trace_write(rc6_setting_changed);
    // Choosing another picture has its own handler, separate from the traces on the x, y and width
    // fields, because a new key means other stored values have to be shown.
    vowel_adjust_key_var.trace_write(on_vowel_adjust_key_changed);
    full_vowel_adjust_key_var.trace_write(on_full_vowel_adjust_key_changed);
    // Needs the fields made by build_placement_editor, so it cannot move ahead of
    // build_vowel_panels.
    trace_edit_fields(vowel_editor, save_vowel_transform_from_ui);
    trace_edit_fields(full_vowel_editor, save_full_vowel_transform_from_ui);
    // The field traces are already live here, so whatever these loads write to the fields also
    // passes through them.
    load_vowel_transform_to_ui();
    load_full_vowel_transform_to_ui();
}

}  // namespace

// Both tabs' basic groups are built before the panels, and wire_settings follows when all of them
// exist. Moving it earlier would attach traces to editor fields that have not been created yet.
void build_blink_and_vowel_tabs() {
    build_blink_tab_groups();
    build_vowel_tab_groups();
    build_full_blink_vowel_panels();
    build_vowel_panels();
    wire_settings();
    // Both mode updates are left to the event loop's next idle moment, so they do not run in the
    // middle of the build. The traces set above handle later mode changes.
    tk::after_idle(update_vowel_render_mode_ui);
    tk::after_idle(update_blink_render_mode_ui);
}
