/*
 * Builds the mouth tab out of five groups: the drawing mode, the scrolling row list, the folder
 * import, the loudness calibration and the placement of one chosen row. The builders store widget
 * paths in shared variables, among them the ones mouth_rows.cpp uses to add rows and refresh the
 * choosers. So build_mouth_tab has to run before the first row is added, and it makes no row
 * itself. Edits arrive through Tk variables, command callbacks and event bindings.
 */
#include "app/tabs/mouth_tab.h"

#include "app/actions/bulk_import.h"
#include "app/actions/loudness_calibration.h"
#include "app/tabs/mouth_rows.h"
#include "app/window.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/scale.h"
#include "tk/tk.h"

namespace {

using Pad = std::vector<std::string>;

// A Tk font is a list like a padding pair, so the same type serves both.
const Pad BOLD_FONT = {"Arial", "9", "bold"};

// Tk stores the chosen value before it runs the command, so the snapshot taken here already
// carries the new mode. No reload is signalled.
void render_mode_changed() {
    update_adjust_status();
    sync_shared_settings();
}

void build_render_mode_frame(const std::string& frame) {
    tk::call({"labelframe", frame, "-text", "口パク方式", "-padx", 8, "-pady", 8});
    std::string command = tk::command(render_mode_changed);
    tk::call({"radiobutton", frame + ".parts", "-text", "口パーツ方式（キャラ画像の上に口だけ重ねる）",
              "-variable", mouth_render_mode_var.name(), "-value", "parts", "-command", command});
    tk::call({"pack", frame + ".parts", "-anchor", "w"});
    tk::call({"radiobutton", frame + ".full", "-text", "完成画像方式（音量ごとにキャラ全体の完成画像を切り替える）",
              "-variable", mouth_render_mode_var.name(), "-value", "full", "-command", command});
    tk::call({"pack", frame + ".full", "-anchor", "w", "-pady", Pad{"4", "0"}});
    build_hint_label(frame + ".hint", "完成画像方式では、各段階にキャラクター全体の画像を登録します。\n"
                                      "位置と大きさの調整、プレビュー上のドラッグ移動・ホイール拡大縮小も同じです。");
    tk::call({"pack", frame + ".hint", "-anchor", "w", "-pady", Pad{"6", "0"}});
}

void build_list_group(const std::string& group) {
    tk::call({"labelframe", group, "-text", "口パーツ方式：口画像", "-padx", 8, "-pady", 8});
    tk::call({"label", group + ".hint",
              "-text", "必要な数だけ追加できます。口パーツ方式では口画像、完成画像方式ではキャラ全体の画像を登録します。",
              "-foreground", "gray", "-font", Pad{"Arial", "8"}});
    tk::call({"pack", group + ".hint"});
    // A Tk frame cannot scroll, so the rows sit in a frame embedded in a canvas and the scrollbar
    // moves the canvas's view.
    const std::string wrap = group + ".canvas_wrap";
    tk::call({"frame", wrap});
    tk::call({"pack", wrap, "-fill", "x"});
    mouth_canvas = wrap + ".canvas";
    const std::string scroll = wrap + ".scroll";
    // Canvas and scrollbar name each other, so both paths are fixed before either widget is made.
    // The list shows 150 pixels of rows and scrolls beyond that.
    tk::call({"canvas", mouth_canvas, "-height", 150, "-highlightthickness", 0,
              "-yscrollcommand", Pad{scroll, "set"}});
    tk::call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command", Pad{mouth_canvas, "yview"}});
    tk::call({"pack", mouth_canvas, "-side", "left", "-fill", "both", "-expand", 1});
    tk::call({"pack", scroll, "-side", "right", "-fill", "y"});
    mouth_list_frame = mouth_canvas + ".list";
    tk::call({"frame", mouth_list_frame});
    // The create call returns the item's id, which resize_mouth_scroll needs later to set the
    // width.
    mouth_window = tk::call({mouth_canvas, "create", "window", 0, 0, "-window", mouth_list_frame, "-anchor", "nw"});
    // Called with no arguments: the new row gets the next loudness band and the placement from the
    // settings.
    tk::call({"button", group + ".add", "-text", "＋ 口画像を追加", "-width", 20,
              "-command", tk::command([] { add_mouth_row(); })});
    tk::call({"pack", group + ".add", "-pady", 5});
    // The two bindings work in opposite directions: a change in the list's size, as when a row is
    // added, updates the scroll region, and a change in the canvas's width is passed to the list.
    tk::bind(mouth_list_frame, "<Configure>", [](const auto&) { update_mouth_scroll(); });
    // %w is the new width in pixels and the one field asked for, hence at(0).
    tk::bind(mouth_canvas, "<Configure>", [](const std::vector<std::string>& fields) {
        resize_mouth_scroll(std::stoi(fields.at(0)));
    }, {"%w"});
}

void gray_label(const std::string& path, const std::string& text) {
    tk::call({"label", path, "-text", text, "-foreground", "gray", "-justify", "left"});
}

void build_bulk_frame(const std::string& frame) {
    tk::call({"labelframe", frame, "-text", "画像の一括読み込み", "-padx", 8, "-pady", 8});
    gray_label(frame + ".hint", "フォルダ内の画像をまとめて口パク設定へ追加できます。\n"
                                "読み込み前に、検出した画像一覧を確認できます。");
    // The label is stretched across the frame, which would centre its text without this anchor.
    tk::call({frame + ".hint", "configure", "-anchor", "w"});
    tk::call({"pack", frame + ".hint", "-fill", "x", "-pady", Pad{"0", "6"}});
    tk::call({"button", frame + ".import", "-text", "口パク画像をフォルダから一括読み込み", "-command",
              tk::command(bulk_import_mouth_rows)});
    tk::call({"pack", frame + ".import", "-fill", "x", "-pady", 2});
}

void build_calibration_frame(const std::string& frame) {
    tk::call({"labelframe", frame, "-text", "声の大きさを自動設定", "-padx", 8, "-pady", 8});
    // Once this is set, update_mouth_comboboxes no longer skips the chooser. Its list is empty
    // until that runs, which adding the first row does.
    calibration_target_combo = frame + ".target";
    tk::call({"ttk::combobox", calibration_target_combo, "-textvariable", calibration_target_var.name(), "-state",
              "readonly"});
    tk::call({"pack", calibration_target_combo, "-fill", "x"});
    calibration_instruction_label = frame + ".instruction";
    tk::call({"label", calibration_instruction_label, "-text", "測定開始後、終了するまで普段の声で話し続けてください。",
              "-foreground", "gray"});
    tk::call({"pack", calibration_instruction_label, "-pady", 3});
    calibration_live_label = frame + ".live";
    tk::call({"label", calibration_live_label, "-text", "平均: 0.00000\u3000最大: 0.00000"});
    tk::call({"pack", calibration_live_label});
    recommend_label = frame + ".recommend";
    tk::call({"label", recommend_label, "-text", "おすすめ下限: --\u3000おすすめ上限: --"});
    tk::call({"pack", recommend_label});
    calibration_button = frame + ".toggle";
    tk::call({"button", calibration_button, "-text", "測定を開始", "-width", 18, "-command",
              tk::command(toggle_calibration)});
    tk::call({"pack", calibration_button, "-pady", 4});
    // Disabled from the start, as there is no measurement to apply yet.
    apply_calibration_button = frame + ".apply";
    tk::call({"button", apply_calibration_button, "-text", "測定結果を適用", "-state", "disabled", "-command",
              tk::command(apply_calibration)});
    tk::call({"pack", apply_calibration_button});
}

void build_position_frame(const std::string& frame) {
    tk::call({"labelframe", frame, "-text", "口の位置・サイズ（口画像ごとに設定できます）", "-padx", 10, "-pady", 8});
    gray_label(frame + ".hint", "表情差分ごとに口の位置や大きさを別々に保存できます。\n"
                                "① 調整する口画像を選ぶ → ② 固定表示をON → ③ 位置・大きさを合わせる");
    tk::call({"pack", frame + ".hint", "-anchor", "w", "-pady", Pad{"0", "8"}});

    const std::string select = frame + ".select_adjust";
    tk::call({"labelframe", select, "-text", "① 調整する口画像を選ぶ", "-padx", 8, "-pady", 8});
    tk::call({"pack", select, "-fill", "x", "-pady", 4});
    const std::string select_row = select + ".select_row";
    tk::call({"frame", select_row});
    tk::call({"pack", select_row, "-fill", "x"});
    tk::call({"label", select_row + ".label", "-text", "口画像：", "-font", BOLD_FONT});
    tk::call({"pack", select_row + ".label", "-side", "left"});
    adjust_mouth_combo = select_row + ".combo";
    // The readonly state lets the user pick a listed name but not type one, so a choice made here
    // matches a row name.
    tk::call({"ttk::combobox", adjust_mouth_combo, "-textvariable", adjust_mouth_var.name(), "-state",
              "readonly", "-width", 20});
    tk::call({"pack", adjust_mouth_combo, "-side", "left", "-padx", 6});
    gray_label(select + ".note", "※ ここで口画像を切り替えると、下のスライダーもその画像専用の値に切り替わります。");
    tk::call({"pack", select + ".note", "-anchor", "w", "-pady", Pad{"5", "0"}});

    const std::string fixed = frame + ".fixed";
    tk::call({"labelframe", fixed, "-text", "② 選んだ口画像を固定表示", "-padx", 8, "-pady", 8});
    tk::call({"pack", fixed, "-fill", "x", "-pady", 4});
    // The checkbutton updates adjust_mode_var before the command runs, so the new state is already
    // in place when toggle_adjust_mode is called.
    tk::call({"checkbutton", fixed + ".check", "-text", "この口画像を固定表示して位置を調整する", "-variable",
              adjust_mode_var.name(), "-command", tk::command(toggle_adjust_mode), "-font", BOLD_FONT});
    tk::call({"pack", fixed + ".check", "-anchor", "w"});
    tk::call({"label", fixed + ".status", "-textvariable", adjust_status_var.name(), "-foreground", "#0066cc",
              "-font", BOLD_FONT});
    tk::call({"pack", fixed + ".status", "-anchor", "w", "-pady", Pad{"4", "0"}});

    const std::string transform = frame + ".transform";
    tk::call({"labelframe", transform, "-text", "③ この口画像の位置と大きさを調整", "-padx", 8, "-pady", 8});
    tk::call({"pack", transform, "-fill", "x", "-pady", 4});
    // var refers to a shared variable and is not copied; name is also the last part of the widget
    // path.
    struct Scale {
        const char* name;
        const char* label;
        int from, to;
        const tk::IntVar& var;
    };
    // The sliders are bound to shared variables, not to a row's own x_var, y_var and width_var, so
    // one set serves whichever row is chosen. Width starts at 10, so the slider cannot shrink a
    // mouth to nothing.
    for (const Scale& s : {Scale{"x", "左右", -300, 300, mouth_x_var}, Scale{"y", "上下", -300, 300, mouth_y_var},
                           Scale{"width", "大きさ", 10, 300, mouth_width_var}}) {
        tk::call({"label", transform + "." + s.name + "_label", "-text", s.label});
        tk::call({"pack", transform + "." + s.name + "_label"});
        // A row placed beyond a slider's range keeps its place until the slider is moved.
        tk::scale(transform + "." + s.name, s.var,
                  {"-orient", "horizontal", "-from", s.from, "-to", s.to, "-length", 430});
        tk::call({"pack", transform + "." + s.name});
    }
    gray_label(transform + ".hint", "固定表示ONのときは、プレビュー上の口画像をドラッグして移動できます。\n"
                                    "マウスホイールで大きさも変更できます。");
    tk::call({"pack", transform + ".hint", "-anchor", "w", "-pady", Pad{"5", "0"}});
    // Runs on a pick by the user; writing adjust_mouth_var from code does not raise this event.
    tk::bind(adjust_mouth_combo, "<<ComboboxSelected>>", [](const auto&) { change_adjust_mouth(); });
}

}  // namespace

void build_mouth_tab() {
    const std::string render_mode = mouth_tab + ".render_mode";
    const std::string list_group = mouth_tab + ".list_group";
    const std::string bulk = mouth_tab + ".bulk";
    const std::string calibration = mouth_tab + ".calibration";
    const std::string position = mouth_tab + ".position";
    // Creation order sets the Tab-key order among the groups, so the import button is reached
    // before the rows; the pack calls below set the order on screen.
    build_render_mode_frame(render_mode);
    // Built before the list's contents, shown below the list.
    build_bulk_frame(bulk);
    build_list_group(list_group);
    build_calibration_frame(calibration);
    build_position_frame(position);
    tk::call({"pack", render_mode, "-fill", "x", "-padx", 12, "-pady", Pad{"10", "5"}});
    tk::call({"pack", list_group, "-fill", "x", "-padx", 12, "-pady", Pad{"10", "5"}});
    tk::call({"pack", bulk, "-fill", "x", "-padx", 12, "-pady", Pad{"0", "5"}});
    tk::call({"pack", calibration, "-fill", "x", "-padx", 12, "-pady", 5});
    tk::call({"pack", position, "-fill", "x", "-padx", 12, "-pady", 8});
}
