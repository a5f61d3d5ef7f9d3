/*
 * Builds a scrolling window with named presets, two sensitivity sliders and backup buttons, and
 * the group on the other tab that opens it. Each open_tools_window call makes its own ToolsWindow,
 * shared by that window's callbacks, so several can be open with separate selections while the
 * presets file and the slider variables are common to them. Preset buttons run through
 * run_preset_command, which turns an exception into a log record and a message box; the commands
 * read the file anew rather than keep presets in memory. The wheel binding is application-wide, so
 * it is taken when the pointer enters and released when it leaves or the window closes.
 */
#include "app/windows/tools_window.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/actions/apply.h"
#include "app/actions/backup.h"
#include "app/actions/saving.h"
#include "app/actions/unreadable_fields.h"
#include "app/window.h"
#include "logging/log.h"
#include "placement/scrolling.h"
#include "state/control_vars.h"
#include "state/presets.h"
#include "state/settings.h"
#include "tk/scale.h"
#include "tk/tk.h"

// Empty until build_utility_frame sets it.
std::string utility_frame;

namespace {

// One open window. Its callbacks share it; its commands, bindings and own
// variable go with the widgets they were made for.
struct ToolsWindow {
    // body_id is the canvas item that embeds body, not a widget path. preset_combo is set by
    // build_presets_group, and show_presets must not run before that.
    std::string win, canvas, scrollbar, body, body_id, preset_combo;
    // The selected preset name, shown by the combo box. Code may set it to a name that is not in
    // the list.
    tk::StringVar preset_name_var;

    std::string command(std::function<void()> fn) { return tk::command_for(win, std::move(fn)); }
    // Static, as it needs only its arguments. `fields` are the event substitutions passed to fn as
    // strings, in order. The binding is removed when the widget named by `tag` is destroyed.
    static void bind(const std::string& tag, const std::string& sequence,
                     std::function<void(const std::vector<std::string>&)> fn, std::vector<std::string> fields = {}) {
        tk::bind(tag, sequence, std::move(fn), std::move(fields));
        tk::on_destroy(tag, [tag, sequence] { tk::unbind(tag, sequence); });
    }
};

using Window = std::shared_ptr<ToolsWindow>;

// Unicode white space: the space separators, the line and paragraph
// separators and the control characters that act as blanks.
bool is_white_space(UChar32 c) {
    // The ranges are exact: 0x200a is the last space in its block, so the zero-width space at
    // 0x200b is not trimmed. The negative value ICU gives for ill-formed UTF-8 matches nothing
    // here.
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// A modal one-line prompt over `parent`: the entered text on "OK" or Return,
// none on "キャンセル", Escape or closing.
std::optional<std::string> ask_text(const std::string& parent, const std::string& title, const std::string& prompt) {
    // Numbered so that each prompt gets a widget path of its own.
    static unsigned long prompts = 0;
    const std::string top = parent + ".prompt" + std::to_string(++prompts);
    const tk::StringVar text = tk::StringVar::create(tk::unique_name("tools_prompt_text"));
    // Stays without a value unless the OK command runs. Both commands reach the locals by
    // reference, which works because the wait at the end keeps this call active while the buttons
    // can still be pressed.
    std::optional<std::string> answer;
    tk::call({"toplevel", top});
    tk::on_destroy(top, [text] { text.remove_traces_and_unset(); });
    const std::string ok = tk::command_for(top, [&] {
        // Read before the window is destroyed, since its destruction unsets the variable.
        answer = text.get();
        tk::call({"destroy", top});
    });
    const std::string cancel = tk::command_for(top, [&] { tk::call({"destroy", top}); });
    tk::call({"wm", "title", top, title});
    tk::call({"wm", "transient", top, parent});
    tk::call({"wm", "protocol", top, "WM_DELETE_WINDOW", cancel});
    tk::call({"label", top + ".prompt", "-text", prompt});
    tk::call({"pack", top + ".prompt", "-padx", 12, "-pady", std::vector<std::string>{"12", "6"}, "-anchor", "w"});
    tk::call({"entry", top + ".entry", "-width", 40, "-textvariable", text.name()});
    tk::call({"pack", top + ".entry", "-padx", 12, "-fill", "x"});
    tk::call({"frame", top + ".buttons"});
    tk::call({"pack", top + ".buttons", "-pady", 10});
    tk::call({"button", top + ".buttons.ok", "-text", "OK", "-width", 10, "-command", ok});
    tk::call({"button", top + ".buttons.cancel", "-text", "キャンセル", "-width", 10, "-command", cancel});
    tk::call({"pack", top + ".buttons.ok", top + ".buttons.cancel", "-side", "left", "-padx", 4});
    // The keys press the buttons instead of repeating their work, so both ways in give the same
    // result.
    tk::call({"bind", top, "<Return>", std::vector<std::string>{top + ".buttons.ok", "invoke"}});
    tk::call({"bind", top, "<Escape>", std::vector<std::string>{top + ".buttons.cancel", "invoke"}});
    tk::call({"focus", top + ".entry"});
    try {
        // Tk refuses a grab on a window that is not yet viewable, so its appearance is awaited
        // first.
        tk::call({"tkwait", "visibility", top});
        tk::call({"grab", "set", top});
    } catch (const tk::Error&) {
        // Closed before it was shown, or no grab to be had: still answered below.
    }
    // Waiting on a window that no longer exists is an error in Tk, hence the test. The wait runs
    // the event loop, so other callbacks can run meanwhile.
    if (tk::call({"winfo", "exists", top}) == "1") tk::call({"tkwait", "window", top});
    // OK on an empty field gives an empty string, not "no value"; the caller has to handle both.
    return answer;
}

// Lists the names of `presets`. A selection they no longer hold moves to the
// first of them (nothing when there are none), unless `keep_selection`.
void show_presets(ToolsWindow& w, const PresetsFile& presets, bool keep_selection = false) {
    std::vector<std::string> names;
    for (const auto& [name, value] : presets.items()) names.push_back(name);
    // Byte order of UTF-8 is code-point order.
    std::sort(names.begin(), names.end());
    tk::call({w.preset_combo, "configure", "-values", names});
    if (keep_selection) return;
    // With A, B and C listed and B selected, deleting B moves the selection to A, while deleting C
    // leaves it on B.
    if (names.empty()) {
        w.preset_name_var.set("");
    } else if (std::find(names.begin(), names.end(), w.preset_name_var.get()) == names.end()) {
        w.preset_name_var.set(names.front());
    }
}

// The way the list is brought up to date after a change to the file, and when a window is built.
void refresh_presets(ToolsWindow& w) { show_presets(w, load_presets_file()); }

// The name is trimmed before it is tested, so a name of blanks only ends the command, and "  day "
// is stored as "day".
void new_preset(ToolsWindow& w) {
    const std::optional<std::string> typed = ask_text(w.win, "新規プリセット", "プリセット名を入力してください。");
    if (!typed) return;
    const std::string name = trim_preset_name(*typed);
    if (name.empty()) return;
    // Loaded only once the prompt has been answered. The whole object is written back, so a copy
    // taken before the prompt would drop whatever was stored while it was open.
    PresetsFile presets = load_presets_file();
    if (presets.contains(name) && !tk::ask_yes_no("確認", "同じ名前があります。上書きしますか？", w.win)) return;
    presets[name] = collect_current_settings_data();
    save_presets_file(presets);
    // Refresh first, then select: the refresh keeps the earlier selection if it is still listed,
    // so the new name has to be set after it.
    refresh_presets(w);
    w.preset_name_var.set(name);
}

void overwrite_preset(ToolsWindow& w) {
    const std::string name = w.preset_name_var.get();
    if (name.empty()) {
        tk::show_warning("プリセット", "プリセットを選択してください。", w.win);
        return;
    }
    PresetsFile presets = load_presets_file();
    // Also creates the entry when the file no longer has the name, which can happen because
    // load_preset leaves such a name selected.
    presets[name] = collect_current_settings_data();
    save_presets_file(presets);
    refresh_presets(w);
}

// Uses read_presets_file, whose failure comes out as an exception, so that run_preset_command can
// tell the user. The list is updated on both ways out, before anything is applied.
void load_preset(ToolsWindow& w) {
    const std::string name = w.preset_name_var.get();
    PresetsFile presets;
    try {
        presets = read_presets_file();
    } catch (...) {
        // The list shows what the file now gives: nothing, as a re-read
        // would, but without logging the failure twice.
        show_presets(w, PresetsFile::object());
        throw;
    }
    // The list shows what the file holds now. A name gone from it stays
    // selected, so that "上書き" can store it again.
    show_presets(w, presets, true);
    auto it = presets.find(name);
    // A name the file lacks ends here without a message; the list above already shows that it is
    // gone.
    if (it == presets.end()) return;
    // The status line changes only when apply_settings_data returns true.
    if (apply_settings_data(*it, false)) status_var.set("プリセット読み込み: " + name);
}

void delete_preset(ToolsWindow& w) {
    const std::string name = w.preset_name_var.get();
    if (name.empty()) return;
    // Asked before the file is loaded, so the copy that is changed and written back is no older
    // than the answer.
    if (!tk::ask_yes_no("削除", "「" + name + "」を削除しますか？", w.win)) return;
    PresetsFile presets = load_presets_file();
    presets.erase(name);
    save_presets_file(presets);
    // The deleted name is no longer listed, so this moves the selection to the first remaining
    // name, or clears it.
    refresh_presets(w);
}

// What a failed preset command tells: the box's title, the start of its
// text and the log record.
struct Failure {
    const char* title;
    const char* text;
    const char* record;
};
// Shared by the new and overwrite commands, which both fail while storing.
constexpr Failure SAVE_FAILED{"プリセットを保存できません", "プリセットを保存できませんでした。", "プリセット保存失敗"};
constexpr Failure LOAD_FAILED{"プリセットを読み込めません", "プリセットを読み込めませんでした。",
                              "プリセット読み込み失敗"};
constexpr Failure DELETE_FAILED{"プリセットを削除できません", "プリセットを削除できませんでした。", "プリセット削除失敗"};

// A failed command has lost nothing (presets.json is replaced whole or not
// at all, and a load applies nothing it could not read), so telling the
// user is what is left to do.
void run_preset_command(ToolsWindow& w, void (*fn)(ToolsWindow&), const Failure& failure) {
    // The one place where preset commands are caught; they let their exceptions out and show no
    // error box themselves.
    try {
        fn(w);
    } catch (const std::exception& error) {
        log_exception(failure.record, error);
        tk::show_error(failure.title, std::string(failure.text) + "\n\n" + failure_text(error), w.win);
    }
}

void tools_mousewheel(const ToolsWindow& w, int delta) {
    try {
        // A positive count scrolls towards the end of the content, a negative one towards its
        // start.
        tk::call({w.canvas, "yview", "scroll", tools_wheel_units(delta), "units"});
    } catch (...) {
        // A window already closed has nothing to scroll.
    }
}

void enable_tools_mousewheel(const Window& w) {
    // The handler holds the shared state, so w stays valid even if the binding outlasts the
    // window; only the Tk call can then fail.
    bind_application_wheel([w](int delta) { tools_mousewheel(*w, delta); });
}

void disable_tools_mousewheel() { unbind_application_wheel(); }

// Both the close button and the close box come here. The wheel binding belongs to the application,
// so destroying the window would not remove it; it is released first.
void close_tools_window(const Window& w) {
    try {
        disable_tools_mousewheel();
    } catch (...) {
        // The window goes whatever happened to the binding.
    }
    tk::call({"destroy", w->win});
}

void hint(const std::string& path, const char* text) {
    tk::call({"label", path, "-text", text, "-fg", "gray", "-justify", "left"});
}

void group(const std::string& path, const char* title) {
    tk::call({"labelframe", path, "-text", title, "-padx", 10, "-pady", 10});
    tk::call({"pack", path, "-fill", "x", "-padx", 12, "-pady", 8});
}

void build_presets_group(const Window& w) {
    const std::string frame = w->body + ".preset_frame";
    group(frame, "① 設定プリセット");
    w->preset_combo = frame + ".preset_combo";
    tk::call({"ttk::combobox", w->preset_combo, "-state", "readonly", "-textvariable", w->preset_name_var.name()});
    tk::call({"pack", w->preset_combo, "-fill", "x", "-pady", std::vector<std::string>{"0", "8"}});
    const std::string row = frame + ".buttons";
    tk::call({"frame", row});
    tk::call({"pack", row, "-fill", "x"});
    struct Button {
        const char* text;
        void (*fn)(ToolsWindow&);
        // Points at one of the namespace-scope constants, so it stays valid in the button commands
        // after this table is gone.
        const Failure* failure;
    };
    const Button buttons[] = {{"新規保存", new_preset, &SAVE_FAILED},
                              {"上書き", overwrite_preset, &SAVE_FAILED},
                              {"読み込み", load_preset, &LOAD_FAILED},
                              {"削除", delete_preset, &DELETE_FAILED}};
    int n = 0;
    for (const Button& b : buttons) {
        const std::string button = row + ".b" + std::to_string(++n);
        // Copies b, because the array is local to this function and the button is pressed long
        // after it has returned.
        tk::call({"button", button, "-text", b.text, "-command",
                  w->command([w, b] { run_preset_command(*w, b.fn, *b.failure); })});
        tk::call({"pack", button, "-side", "left", "-padx", 3});
    }
    // Last, as it configures the combo box made above. In a new window it also gives the selection
    // its first value.
    refresh_presets(*w);
}

// The sliders are tied to the settings variables themselves, so a move takes effect without an
// apply step and shows in each open window. Sensitivity has 30 steps, (2.0 - 0.5) / 0.05, and the
// threshold 29, (0.03 - 0.001) / 0.001.
void build_sensitivity_group(const Window& w) {
    const std::string frame = w->body + ".sens";
    group(frame, "② 母音判定の感度調整");
    hint(frame + ".hint", "高くすると曖昧な発音も判定しやすく、低くすると判定を厳しくします。");
    tk::call({"pack", frame + ".hint", "-anchor", "w"});
    // Both variables hold values beyond the sliders' ranges (the vowel tab's
    // spin box, stored settings): opening the window leaves them as they are.
    tk::scale(frame + ".sensitivity", vowel_sensitivity_var,
              {"-label", "母音判定感度", "-orient", "horizontal", "-from", 0.5, "-to", 2.0, "-resolution", 0.05});
    tk::call({"pack", frame + ".sensitivity", "-fill", "x"});
    tk::scale(frame + ".threshold", vowel_silence_threshold_var,
              {"-label", "無音判定しきい値", "-orient", "horizontal", "-from", 0.001, "-to", 0.03, "-resolution", 0.001});
    tk::call({"pack", frame + ".threshold", "-fill", "x"});
}

void build_backup_group(const Window& w) {
    const std::string frame = w->body + ".backup";
    group(frame, "③ 設定バックアップ / 復元");
    hint(frame + ".hint", "画像そのものではなく、画像パスと各種設定をJSONに保存します。");
    tk::call({"pack", frame + ".hint", "-anchor", "w", "-pady", std::vector<std::string>{"0", "6"}});
    const std::string row = frame + ".buttons";
    tk::call({"frame", row});
    tk::call({"pack", row, "-fill", "x"});
    tk::call({"button", row + ".export", "-text", "バックアップを保存", "-width", 22, "-command",
              w->command(export_backup)});
    tk::call({"pack", row + ".export", "-side", "left", "-padx", 3});
    // Passes import_backup a callback that refreshes this window's preset list; the callback holds
    // w, so the state is still there when it runs.
    tk::call({"button", row + ".import", "-text", "バックアップから復元", "-width", 22, "-command",
              w->command([w] { import_backup([w] { refresh_presets(*w); }); })});
    tk::call({"pack", row + ".import", "-side", "left", "-padx", 3});
}

}  // namespace

// Turns a wheel delta into scroll units, 120 to a unit and with the sign reversed: 240 gives -2,
// and -180 gives 1, since the fraction is cut off.
int tools_wheel_units(int delta) {
    const int units = static_cast<int>(std::trunc(-static_cast<double>(delta) / 120.0));
    if (units != 0) return units;
    // Deltas under one full notch, as fine-grained wheels send, would come to 0 and not scroll.
    // They move one unit instead: 60 gives -1 and -60 gives 1. A delta of 0 also gives 1.
    return delta > 0 ? -1 : 1;
}

// Works on byte offsets but steps by whole code points. For U+3000 followed by "a b" and a space,
// 7 bytes, begin moves from 0 to 3 and end from 7 to 6, which leaves "a b"; inner blanks stay.
std::string trim_preset_name(const std::string& name) {
    // Read as unsigned bytes, since the ICU macros expect UTF-8 units of 0 to 255 and char may be
    // signed.
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    int32_t begin = 0;
    while (begin < length) {
        // U8_NEXT advances its index past the character, so a copy is used and begin moves only
        // once the character proves blank.
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!is_white_space(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Bounded by begin, so it does not run back over what was trimmed in front. For a name of
    // blanks only, begin already equals length, the loop is skipped and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!is_white_space(c)) break;
        end = previous;
    }
    return name.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Creates the variable and the paths first, then the scroll area, its bindings, the groups and
// last the closing commands. Calling it again opens another window beside the first.
void open_tools_window() {
    static unsigned long windows = 0;
    auto w = std::make_shared<ToolsWindow>();
    w->win = ".tools" + std::to_string(++windows);
    w->canvas = w->win + ".canvas";
    w->scrollbar = w->win + ".scrollbar";
    // A child of the canvas, so that the canvas clips it while it scrolls.
    w->body = w->canvas + ".body";
    w->preset_name_var = tk::StringVar::create(tk::unique_name("preset_name_var"));

    tk::call({"toplevel", w->win});
    tk::on_destroy(w->win, [var = w->preset_name_var] { var.remove_traces_and_unset(); });
    tk::call({"wm", "title", w->win, "Talvenor - 便利機能"});
    tk::call({"wm", "geometry", w->win, "700x760"});
    tk::call({"wm", "transient", w->win, "."});

    tk::call({"canvas", w->canvas, "-highlightthickness", 0, "-yscrollcommand",
              std::vector<std::string>{w->scrollbar, "set"}});
    tk::call({"ttk::scrollbar", w->scrollbar, "-orient", "vertical", "-command",
              std::vector<std::string>{w->canvas, "yview"}});
    // Packed before the canvas, so that a narrow window takes its width from the canvas and keeps
    // the scrollbar visible.
    tk::call({"pack", w->scrollbar, "-side", "right", "-fill", "y"});
    tk::call({"pack", w->canvas, "-side", "left", "-fill", "both", "-expand", 1});
    tk::call({"frame", w->body});
    w->body_id = tk::call({w->canvas, "create", "window", 0, 0, "-window", w->body, "-anchor", "nw"});

    // The body grows as groups are packed into it and changes height with its width. Without this
    // update the scroll region would not cover the new size.
    w->bind(w->body, "<Configure>", [w](const auto&) {
        tk::call({w->canvas, "configure", "-scrollregion", tk::call({w->canvas, "bbox", "all"})});
    });
    // Keeps the body as wide as the canvas; f.at(0) is the new width from "%w". Otherwise the body
    // would keep its requested width, and groups packed with -fill x would not reach the edge.
    w->bind(
        w->canvas, "<Configure>",
        [w](const std::vector<std::string>& f) { tk::call({w->canvas, "itemconfigure", w->body_id, "-width", f.at(0)}); },
        {"%w"});
    // The toplevel's bindings also fire for the widgets inside it, because Tk puts the toplevel in
    // their bindtags. The wheel thus works over buttons and sliders too.
    for (const std::string& tag : {w->canvas, w->body, w->win})
        w->bind(tag, "<Enter>", [w](const auto&) { enable_tools_mousewheel(w); });
    // For the same reason this also fires when the pointer moves between inner widgets; the Enter
    // that follows takes the wheel again.
    w->bind(w->win, "<Leave>", [](const auto&) { disable_tools_mousewheel(); });

    // Packed from top to bottom in the order of these calls, with the close button below them.
    build_presets_group(w);
    build_sensitivity_group(w);
    build_backup_group(w);

    // Replaces Tk's default, which would destroy the window without releasing the wheel.
    tk::call({"wm", "protocol", w->win, "WM_DELETE_WINDOW", w->command([w] { close_tools_window(w); })});
    tk::call({"button", w->body + ".close", "-text", "閉じる", "-width", 20, "-command",
              w->command([w] { close_tools_window(w); })});
    tk::call({"pack", w->body + ".close", "-pady", 14});
}

// Needs other_tab, so it runs after build_header_and_notebook. The open button's command belongs
// to no tools window and stays usable however many have been closed.
void build_utility_frame() {
    utility_frame = other_tab + ".utility_frame";
    tk::call({"labelframe", utility_frame, "-text", "便利機能", "-padx", 10, "-pady", 10});
    tk::call({"pack", utility_frame, "-fill", "x", "-padx", 12, "-pady", 8});
    hint(utility_frame + ".hint", "プリセット・母音感度・バックアップをまとめて使えます。");
    tk::call({"pack", utility_frame + ".hint", "-pady", std::vector<std::string>{"0", "6"}});
    tk::call({"button", utility_frame + ".open", "-text", "便利機能を開く", "-width", 24, "-command",
              tk::command(open_tools_window)});
    tk::call({"pack", utility_frame + ".open"});
}
