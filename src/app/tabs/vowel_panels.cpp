/*
 * Builds the repeated panels from a description passed in by the tab: which variables to show,
 * which function a button calls and which limits apply. Variables are bound by name, and callbacks
 * copy what they need, because the descriptions are usually temporaries that are gone after the
 * build. The panels use Tk's grid with fixed row numbers, so inserting a row means renumbering the
 * ones after it.
 */
#include "app/tabs/vowel_panels.h"

#include "app/window.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string vowel_adjust_combo;
std::string full_vowel_adjust_combo;
std::string full_blink_vowel_adjust_combo;

namespace {

using Pad = std::vector<std::string>;

// Makes std::string copies, the form in which the chooser's list is passed to Tk.
std::vector<std::string> key_names() { return {VOWEL_KEY_NAMES.begin(), VOWEL_KEY_NAMES.end()}; }

}  // namespace

void build_bulk_hint(const std::string& group, const char* text) {
    const std::string hint = group + ".hint";
    tk::call({"label", hint, "-text", text, "-foreground", "gray", "-justify", "left", "-anchor", "w",
              "-wraplength", 760});
    tk::call({"pack", hint, "-fill", "x", "-pady", Pad{"0", "6"}});
}

void build_picture_grid(const std::string& frame, const PictureGrid& grid) {
    // The description occupies row 0, so a caller that gives one must start its vowels at row 1 or
    // later; without one, first_row can be 0.
    if (!grid.description.empty()) {
        build_hint_label(frame + ".description", grid.description);
        tk::call({"grid", frame + ".description", "-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
                  Pad{"0", "8"}});
    }
    int row = grid.first_row;
    for (const auto& [key, shown] : VOWEL_UI_ITEMS) {
        const std::string base = frame + "." + std::string(name_of(key));
        tk::call({"label", base + "_name", "-text", shown, "-width", 7, "-anchor", "w"});
        tk::call({"grid", base + "_name", "-row", row, "-column", 0, "-sticky", "w", "-pady", 3});
        // The variable is found by key and not by row, so the order of VOWEL_UI_ITEMS can change
        // without mixing up the paths.
        tk::call({"entry", base + "_path", "-textvariable", grid.paths[index_of(key)].name()});
        tk::call({"grid", base + "_path", "-row", row, "-column", 1, "-sticky", "ew", "-padx", 6, "-pady", 3});
        // Copies the function pointer and the key, since neither `grid` nor the loop variable is
        // there when the button is pressed.
        tk::call({"button", base + "_select", "-text", "選択", "-command",
                  tk::command([picker = grid.picker, key] { picker(key); })});
        tk::call({"grid", base + "_select", "-row", row, "-column", 2, "-pady", 3});
        ++row;
    }
    // Only the path column grows with the window; names and buttons keep their width.
    tk::call({"grid", "columnconfigure", frame, 1, "-weight", 1});
}

void build_placement_editor(const std::string& frame, const EditorPanel& panel) {
    // Has to run first: the table below dereferences the editor's x, y and width fields, which
    // this call creates.
    create_edit_fields(panel.editor);
    const Pad gap_above = {"8", "0"};

    tk::call({"checkbutton", frame + ".pin", "-text", panel.pin_text, "-variable", panel.pin_var.name(), "-command",
              tk::command(sync_shared_settings)});
    tk::call({"grid", frame + ".pin", "-row", 0, "-column", 0, "-columnspan", 4, "-sticky", "w"});

    tk::call({"label", frame + ".key_label", "-text", "調整する画像"});
    tk::call({"grid", frame + ".key_label", "-row", 1, "-column", 0, "-sticky", "w", "-pady", gap_above});
    // `combo` is a reference, so this stores the path in the caller's global variable.
    panel.combo = frame + ".key";
    tk::call({"ttk::combobox", panel.combo, "-textvariable", panel.editor.key_var->name(), "-values", key_names(),
              "-state", "readonly", "-width", 10});
    tk::call({"grid", panel.combo, "-row", 1, "-column", 1, "-sticky", "w", "-padx", 8, "-pady", gap_above});

    // The change one button makes. In the table below each button alters just one of the three
    // values.
    struct Step {
        const char* id;
        const char* text;
        long long dx, dy, dw;
    };
    // Describes one grid row: a label, a spin box from `from` to `to`, and two nudge buttons. It
    // refers to the editor's variable without owning it and is used only during the build.
    struct Row {
        const char* name;
        const char* label;
        const tk::IntVar& field;
        int from, to;
        Step buttons[2];
    };
    // Applies to both axes: a limit of 500 lets x and y spin from -500 to 500. Width has its own
    // range, from MIN_TRANSFORM_WIDTH to max_width.
    const int limit = panel.position_limit;
    // The shown y grows upwards, so "↑ 上" adds to it.
    const Row rows[] = {
        {"x", "左右", *panel.editor.x, -limit, limit, {{"left", "← 左", -1, 0, 0}, {"right", "右 →", 1, 0, 0}}},
        {"y", "上下", *panel.editor.y, -limit, limit, {{"up", "↑ 上", 0, 1, 0}, {"down", "下 ↓", 0, -1, 0}}},
        {"width", "幅", *panel.editor.width, int(MIN_TRANSFORM_WIDTH), panel.max_width,
         {{"smaller", "－ 小", 0, 0, -2}, {"larger", "大 ＋", 0, 0, 2}}},
    };
    // Rows 0 and 1 hold the pin and the chooser. The three table entries take rows 2 to 4, which
    // is why the help sits in row 5 and the note in row 6.
    int r = 2;
    for (const Row& row : rows) {
        const std::string base = frame + "." + row.name;
        tk::call({"label", base + "_label", "-text", row.label});
        tk::call({"grid", base + "_label", "-row", r, "-column", 0, "-sticky", "w", "-pady", gap_above});
        // The arrows move the value by 1, whereas the two width buttons below move it by 2.
        tk::call({"ttk::spinbox", base, "-from", row.from, "-to", row.to, "-increment", 1, "-width", 10,
                  "-textvariable", row.field.name()});
        tk::call({"grid", base, "-row", r, "-column", 1, "-sticky", "w", "-padx", 8, "-pady", gap_above});
        for (int i = 0; i < 2; ++i) {
            const Step& step = row.buttons[i];
            const std::string button = frame + "." + step.id;
            // `step` refers into the local table, so the callback captures a copy of it together
            // with the function pointer.
            tk::call({"button", button, "-text", step.text, "-width", 6, "-command",
                      tk::command([nudge = panel.nudge, step] { nudge(step.dx, step.dy, step.dw); })});
            tk::call({"grid", button, "-row", r, "-column", 2 + i, "-sticky", "w", "-padx", Pad{"2", "2"}, "-pady",
                      gap_above});
        }
        ++r;
    }

    build_hint_label(frame + ".help", panel.help);
    tk::call({"grid", frame + ".help", "-row", 5, "-column", 0, "-columnspan", 4, "-sticky", "w", "-pady",
              panel.help_pady});
    if (panel.judgement_note) {
        build_hint_label(frame + ".note", "※ 現在の判定はこのタブの上部に常時表示されます。");
        tk::call({"grid", frame + ".note", "-row", 6, "-column", 0, "-columnspan", 4, "-sticky", "w", "-pady",
                  Pad{"10", "0"}});
    }
}
