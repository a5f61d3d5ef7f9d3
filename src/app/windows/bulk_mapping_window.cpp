/*
 * Lets the user assign the pictures of one folder to the vowel keys of one picture set.
 * show_bulk_mapping_window scans the folder, then creates a MappingWindow whose callbacks keep it
 * alive, and fills the choosers with guesses. The settings stay as they are until apply_mapping
 * copies the chosen paths into the target's variables. Choosers show bare file names, so
 * display_to_path is the way back to the full path. The window's own variables are unset when it
 * is destroyed, so they have to be read before that.
 */
#include "app/windows/bulk_mapping_window.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "assets/file_names.h"
#include "assets/vowel_guess.h"
#include "state/control_vars.h"
#include "state/records.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace {

using List = std::vector<std::string>;

// What differs between the picture sets; the rest of the window is the same for each of them.
struct Target {
    std::string_view name;
    // Points at the settings' own variables, so setting one through it changes the setting
    // directly.
    const VowelMap<tk::StringVar>* vars;
    std::string_view title;
    // Handed to guess_vowel_file when the choosers are pre-set.
    bool blink;
};

// The table is static, so the returned reference outlives the call and a MappingWindow can keep a
// pointer to it.
const Target& target_of(const std::string& name) {
    static const Target targets[] = {
        {"vowel_parts", &vowel_path_vars, "あいうえお口パーツ", false},
        {"vowel_full", &full_vowel_path_vars, "あいうえお完成画像", false},
        {"blink_full", &full_blink_vowel_path_vars, "目閉じ完成画像", true},
    };
    for (const Target& t : targets)
        if (t.name == name) return t;
    // show_bulk_mapping_window gets here before it scans the folder or creates a widget, so an
    // unknown name leaves no half-built window behind.
    throw std::invalid_argument("unknown bulk-import target: " + name);
}

// The state of one open window; it ends with the window.
struct MappingWindow {
    std::string window;
    const Target* target = nullptr;
    // From the name shown in a chooser to the full path. The blank choice has no entry, which is
    // how apply_mapping tells it apart.
    std::map<std::string, std::string> display_to_path;
    // Indexed by index_of(key). The entries are filled one at a time by build_choosers.
    VowelMap<tk::StringVar> mapping_vars;
};

// The folder entry's own name. On Linux a backslash is part of a file name:
// splitting there too would show "x\c.png" and "c.png" both as "c.png".
std::string entry_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string decimal(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu", n);
    return text;
}

// Counts keys, not distinct pictures: with "a.png" chosen for two keys and the others blank, two
// variables are set and the message says 2.
void apply_mapping(const MappingWindow& w) {
    std::size_t loaded = 0;
    for (VowelKey key : VOWEL_KEYS) {
        // The chooser is read-only, so it holds a detected name exactly;
        // looking that up untrimmed keeps " a.png" from assigning "a.png".
        auto found = w.display_to_path.find(w.mapping_vars[index_of(key)].get());
        // A blank chooser leaves the key's current path alone and is not counted.
        if (found == w.display_to_path.end()) continue;
        (*w.target->vars)[index_of(key)].set(found->second);
        ++loaded;
    }
    // After the loop, so that one sync and one reload cover all the assignments. The sync comes
    // first, so that the reload does not start from the old paths.
    sync_shared_settings();
    reload_event.set();
    // Unsets the chooser variables too, so nothing below may read them; the message needs only the
    // local count.
    tk::call({"destroy", w.window});
    tk::show_info("一括読み込み",
                  decimal(loaded) + " 枚を読み込みました。\n\n各設定タブで画像パスを確認できます。");
}

// A wrap length of 0 keeps the text on one line.
void gray_label(const std::string& path, const std::string& text, int wrap = 0) {
    tk::call({"label", path, "-text", text, "-fg", "gray", "-justify", "left", "-anchor", "w", "-wraplength", wrap});
}

// For looking only: selecting a name here assigns nothing. The list reports its view to the
// scrollbar through "set", and the scrollbar moves the list through "yview", so both options are
// needed.
void build_picture_list(const std::string& parent, const std::vector<std::string>& filenames) {
    const std::string frame = parent + ".files";
    tk::call({"labelframe", frame, "-text", "検出した画像", "-padx", 8, "-pady", 8});
    tk::call({"pack", frame, "-fill", "both", "-padx", 14, "-pady", 6});
    const std::string list = frame + ".list", scroll = frame + ".scroll";
    tk::call({"listbox", list, "-height", 8, "-yscrollcommand", List{scroll, "set"}});
    tk::call({"scrollbar", scroll, "-orient", "vertical", "-command", List{list, "yview"}});
    tk::call({"pack", list, "-side", "left", "-fill", "both", "-expand", 1});
    tk::call({"pack", scroll, "-side", "right", "-fill", "y"});
    for (const std::string& name : filenames) tk::call({list, "insert", "end", name});
}

void build_choosers(MappingWindow& w, const std::string& parent, const std::vector<std::string>& paths,
                    const std::vector<std::string>& filenames) {
    const std::string frame = parent + ".mapping";
    tk::call({"labelframe", frame, "-text", "割り当て", "-padx", 10, "-pady", 10});
    tk::call({"pack", frame, "-fill", "x", "-padx", 14, "-pady", 8});
    // The leading blank lets the user take back a wrong guess in a read-only chooser.
    List values = {""};
    values.insert(values.end(), filenames.begin(), filenames.end());
    for (VowelKey key : VOWEL_KEYS) {
        // The key's index serves as grid row and as widget name suffix: index 0 gives label0 and
        // combo0 in row 0.
        const int r = static_cast<int>(index_of(key));
        const std::string label = frame + ".label" + std::to_string(r);
        tk::call({"label", label, "-text", label_of(key), "-width", 8, "-anchor", "w"});
        tk::call({"grid", label, "-row", r, "-column", 0, "-sticky", "w", "-pady", 3});
        // A fresh name for each chooser, so that two open windows do not share a variable.
        const tk::StringVar var = tk::StringVar::create(tk::unique_name("bulk_mapping_var"));
        const std::string guessed = guess_vowel_file(paths, key, w.target->blink);
        // Shown without its folder, because the value has to match an entry of the list and a key
        // of display_to_path exactly: /pics/a.png becomes "a.png".
        if (!guessed.empty()) var.set(entry_name(guessed));
        w.mapping_vars[index_of(key)] = var;
        const std::string combo = frame + ".combo" + std::to_string(r);
        tk::call({"ttk::combobox", combo, "-state", "readonly", "-textvariable", var.name(), "-values", values});
        tk::call({"grid", combo, "-row", r, "-column", 1, "-sticky", "ew", "-padx", 6, "-pady", 3});
    }
    // Column 1 takes the spare width, which the choosers fill through their "ew" stickiness.
    tk::call({"grid", "columnconfigure", frame, 1, "-weight", 1});
}

}  // namespace

void bulk_import_vowels(const std::string& target) {
    const std::string folder = tk::ask_directory("画像が入ったフォルダを選択");
    // No folder chosen: the command ends with nothing changed.
    if (folder.empty()) return;
    show_bulk_mapping_window(folder, target);
}

void show_bulk_mapping_window(const std::string& folder, const std::string& target) {
    const Target& chosen = target_of(target);
    const ImageScan scan = scan_image_files(folder);
    const std::vector<std::string>& paths = scan.paths;
    if (paths.empty()) {
        tk::show_warning("一括読み込み",
                         "選択したフォルダに PNG / JPG / JPEG が見つかりませんでした。" + left_out_note(scan.left_out));
        return;
    }
    // Counts windows of all targets together and is never reset, so a widget path is not reused.
    // The first window is .bulk_mapping1.
    static int windows = 0;
    auto w = std::make_shared<MappingWindow>();
    w->window = ".bulk_mapping" + std::to_string(++windows);
    w->target = &chosen;
    std::vector<std::string> filenames;
    // The names in the list and the keys of the map come from the same loop, so each name offered
    // can be looked up again.
    for (const std::string& path : paths) {
        filenames.push_back(entry_name(path));
        w->display_to_path.emplace(filenames.back(), path);
    }

    const std::string& win = w->window;
    tk::call({"toplevel", win});
    // However the window goes (apply, cancel, its close box), its variables
    // go with it.
    tk::on_destroy(win, [w] {
        // The valid() test skips entries that build_choosers has not reached, should the window go
        // before it is complete.
        for (const tk::StringVar& var : w->mapping_vars)
            if (var.valid()) var.remove_traces_and_unset();
    });
    tk::call({"wm", "title", win, std::string(chosen.title) + " - 一括読み込み"});
    tk::call({"wm", "geometry", win, "760x620"});
    tk::call({"wm", "transient", win, "."});

    // Wraps at 710 pixels: the window is 760 wide, and 14 of padding on both sides leaves 732.
    tk::call({"label", win + ".folder", "-text", "選択フォルダ: " + folder, "-justify", "left", "-anchor", "w",
              "-wraplength", 710});
    tk::call({"pack", win + ".folder", "-fill", "x", "-padx", 14, "-pady", List{"12", "4"}});
    gray_label(win + ".count",
               decimal(paths.size()) +
                   " 枚の画像を検出しました。 自動判定が違う場合は、各欄から正しい画像を選んでください。" +
                   left_out_note(scan.left_out),
               710);
    tk::call({"pack", win + ".count", "-fill", "x", "-padx", 14, "-pady", List{"0", "8"}});
    build_picture_list(win, filenames);
    build_choosers(*w, win, paths, filenames);
    gray_label(win + ".note", "空欄の項目は変更しません。");
    tk::call({"pack", win + ".note", "-anchor", "w", "-padx", 14, "-pady", List{"0", "6"}});

    const std::string buttons = win + ".buttons";
    tk::call({"frame", buttons});
    tk::call({"pack", buttons, "-fill", "x", "-padx", 14, "-pady", List{"4", "12"}});
    tk::call({"button", buttons + ".apply", "-text", "この割り当てで読み込み", "-width", 24, "-command",
              tk::command_for(win, [w] { apply_mapping(*w); })});
    tk::call({"pack", buttons + ".apply", "-side", "left", "-padx", List{"0", "6"}});
    // Copies the path string, even though win is a reference into the shared state.
    tk::call({"button", buttons + ".cancel", "-text", "キャンセル", "-width", 12, "-command",
              tk::command_for(win, [win] { tk::call({"destroy", win}); })});
    tk::call({"pack", buttons + ".cancel", "-side", "left"});
}
