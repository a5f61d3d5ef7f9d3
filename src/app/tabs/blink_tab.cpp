/*
 * Builds the blink tab in two steps: first the groups for the mode switch, bulk import, single
 * picture and interval, then the full-mode picture grid with its placement editor. Entries,
 * spinboxes and the pin are tied to control variables by name, while buttons call the pickers.
 * Both steps must have run before update_blink_render_mode_ui, which hides and packs frames of
 * either step by the paths stored here.
 */
#include "app/tabs/blink_tab.h"

#include <vector>

#include "app/actions/pickers.h"
#include "app/tabs/draw_modes.h"
#include "app/tabs/vowel_panels.h"
#include "app/window.h"
#include "app/windows/bulk_mapping_window.h"
#include "placement/transform_editors.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string blink_render_mode_frame;
std::string blink_bulk_frame;
std::string blink_image_frame;
std::string blink_path_row;
std::string blink_interval_frame;
std::string full_blink_vowel_images_frame;
std::string full_blink_vowel_adjust_frame;

namespace {

using Pad = std::vector<std::string>;

void build_image_group() {
    // blink_image_frame must already hold its path: the child names are built from it, and an
    // empty one would put them outside the group.
    const std::string& f = blink_image_frame;
    build_hint_label(f + ".hint", "通常画像と同じ構図で、目だけ閉じた完成画像を用意してください。\n"
                                  "瞬き時は通常画像からこの画像へ丸ごと入れ替えます。");
    tk::call({"pack", f + ".hint", "-anchor", "w", "-pady", Pad{"0", "8"}});
    blink_path_row = f + ".path_row";
    tk::call({"frame", blink_path_row});
    tk::call({"pack", blink_path_row, "-fill", "x"});
    tk::call({"entry", blink_path_row + ".path", "-textvariable", blink_path_var.name()});
    tk::call({"pack", blink_path_row + ".path", "-side", "left", "-fill", "x", "-expand", 1});
    tk::call({"button", blink_path_row + ".select", "-text", "選択", "-command", tk::command(choose_blink_image)});
    tk::call({"pack", blink_path_row + ".select", "-side", "left", "-padx", Pad{"6", "0"}});
    // Tk updates the variable before it runs the command, so sync_shared_settings already finds
    // the new pin state.
    tk::call({"checkbutton", f + ".test_display", "-text", "この瞬き画像を固定表示して位置を調整する", "-variable",
              blink_test_display_var.name(), "-command", tk::command(sync_shared_settings)});
    tk::call({"pack", f + ".test_display", "-anchor", "w", "-pady", Pad{"8", "0"}});
}

void build_interval_group() {
    const std::string& f = blink_interval_frame;
    struct Row {
        const char* name;
        const char* label;
        // A reference to the shared variable itself; the rows last only for the loop, while the
        // variable lives on.
        const tk::DoubleVar& var;
        Pad pady;
    };
    int r = 0;
    // The loop puts min in grid row 0 and max in row 1. The hint below is fixed at row 2, so
    // another entry here would need the hint moved down.
    for (const Row& row : {Row{"min", "最短", blink_min_interval_var, Pad{"0"}},
                           Row{"max", "最長", blink_max_interval_var, Pad{"8", "0"}}}) {
        const std::string base = f + "." + row.name;
        tk::call({"label", base + "_label", "-text", row.label});
        tk::call({"grid", base + "_label", "-row", r, "-column", 0, "-sticky", "w", "-pady", row.pady});
        // The arrows step by 1 between 1 and 600, the bounds the hint below states; change the two
        // together.
        tk::call({"ttk::spinbox", base, "-from", 1.0, "-to", 600.0, "-increment", 1.0, "-width", 10,
                  "-textvariable", row.var.name()});
        tk::call({"grid", base, "-row", r, "-column", 1, "-sticky", "w", "-padx", Pad{"8", "4"}, "-pady", row.pady});
        tk::call({"label", base + "_unit", "-text", "秒"});
        tk::call({"grid", base + "_unit", "-row", r, "-column", 2, "-sticky", "w", "-pady", row.pady});
        ++r;
    }
    build_hint_label(f + ".hint", "1秒～600秒（10分）で設定できます。\n"
                                  "毎回、最短～最長の間からランダムで次の瞬き時間を決めます。");
    tk::call({"grid", f + ".hint", "-row", 2, "-column", 0, "-columnspan", 4, "-sticky", "w", "-pady",
              Pad{"10", "0"}});
}

}  // namespace

// Each frame path is assigned before its contents are built, because build_image_group and
// build_interval_group read the path from the global and take no argument.
void build_blink_tab_groups() {
    blink_render_mode_frame = build_group(blink_tab, "blink_render_mode_frame", "瞬き方式", 10, Pad{"12", "6"});
    blink_bulk_frame = build_group(blink_tab, "blink_bulk_frame", "画像の一括読み込み", 8, Pad{"0", "6"});
    build_bulk_hint(blink_bulk_frame,
                    "完成画像方式で使う「口閉じ・あ・い・う・え・お」の目閉じ差分をフォルダからまとめて登録できます。");
    // The lambda fixes the import's target, so this button fills the eyes-closed set.
    tk::call({"button", blink_bulk_frame + ".full", "-text", "目閉じ完成画像を一括読み込み", "-command",
              tk::command([] { bulk_import_vowels("blink_full"); })});
    tk::call({"pack", blink_bulk_frame + ".full", "-fill", "x", "-pady", 2});

    // Created after the bulk group; creation order does not change the layout.
    build_draw_mode_switch(blink_render_mode_frame, blink_render_mode_var,
                           "口パーツ方式（通常の目閉じ完成画像を1枚使う）",
                           "完成画像方式（口閉じ・あ・い・う・え・お の目閉じ差分を使う）",
                           "口パーツ方式では目閉じ画像を1枚だけ登録します。\n"
                           "完成画像方式では、現在の母音に合わせた目閉じ完成画像へ切り替えます。");
    // First packed below the bulk group; update_blink_render_mode_ui later packs it directly after
    // the mode switch in parts mode and hides it in full mode.
    blink_image_frame = build_group(blink_tab, "blink_image_frame", "瞬き時のキャラクター画像", 10, Pad{"12", "6"});
    build_image_group();
    // No mode hides this group: full mode packs its picture grid after it, and Tk refuses -after
    // for a window that is not packed.
    blink_interval_frame = build_group(blink_tab, "blink_interval_frame", "瞬きする間隔", 10, Pad{"6"});
    build_interval_group();
}

// The editor's widgets are built first, then the traces attached, then the values loaded, so the
// load finds both the fields and the handlers in place.
void build_full_blink_vowel_panels() {
    full_blink_vowel_images_frame = build_group(blink_tab, "full_blink_vowel_images_frame",
                                                "完成画像方式：目を閉じた差分（あ・い・う・え・お）", 10, Pad{"6", "6"});
    build_picture_grid(full_blink_vowel_images_frame,
                       {full_blink_vowel_path_vars, choose_full_blink_vowel_image, 1,
                        "完成画像方式で使う、目を閉じた差分の完成画像を登録します。\n"
                        "口閉じ・あ・い・う・え・お を別々に用意すると、瞬き中も自然に切り替えられます。"});

    full_blink_vowel_adjust_frame =
        build_group(blink_tab, "full_blink_vowel_adjust_frame",
                    "完成画像方式：目閉じ差分の位置・大きさ（画像ごとに個別保存）", 10, Pad{"0", "6"});
    build_placement_editor(full_blink_vowel_adjust_frame,
                           {full_blink_vowel_editor, full_blink_vowel_adjust_combo, full_blink_vowel_adjust_mode_var,
                            "この目閉じ差分を固定表示して位置を調整する", 1000, 2000,
                            nudge_full_blink_vowel_transform,
                            "目閉じ差分も、画像ごとに別々の位置・幅が保存されます。\n"
                            "左右は ←左 / 右→、上下は ↑上 / 下↓ です。\n"
                            "プレビューではドラッグで移動、マウスホイールで大きさ変更ができます。",
                            Pad{"10", "0"}, false});
    // The eyes-closed editor has no handler of its own for a key change.
    full_blink_vowel_adjust_key_var.trace_write([] { change_adjust_key(full_blink_vowel_editor); });
    trace_edit_fields(full_blink_vowel_editor, save_full_blink_vowel_transform_from_ui);
    // Loaded explicitly because the key's trace runs on a write, and this function makes none
    // after attaching it.
    load_full_blink_vowel_transform_to_ui();
}
