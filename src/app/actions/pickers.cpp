/*
 * Lets the user choose single pictures and passes an accepted path on to the rest of the program.
 * The commands share pick_picture for the dialog and the check, and differ in the path variable
 * they fill and in whether the mouth rules apply. A cancelled or refused choice returns before
 * anything is written, so the earlier picture stays.
 */
#include "app/actions/pickers.h"

#include "assets/validation.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace {

// Patterns are case-blind so that Face.PNG shows on X11.
const std::vector<tk::FileType>& picture_types(bool mouth) {
    // Both lists are static because a reference to one of them is returned.
    static const std::vector<tk::FileType> png = {{"PNG", {"*.[pP][nN][gG]"}}};
    static const std::vector<tk::FileType> any = {
        {"画像", {"*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]"}}};
    return mouth ? png : any;
}

void pick_into(const tk::StringVar& var, const std::string& dialog_title, bool mouth,
               const std::string& error_title) {
    auto path = pick_picture(dialog_title, mouth, error_title);
    if (!path) return;
    var.set(*path);
    // The snapshot is updated before the event is set; the other way round, a reload could start
    // with the old path.
    sync_shared_settings();
    reload_event.set();
}

}  // namespace

std::optional<std::string> pick_picture(const std::string& dialog_title, bool mouth,
                                        const std::string& error_title) {
    std::string path = tk::ask_open_file(dialog_title, picture_types(mouth));
    if (path.empty()) return std::nullopt;
    // The dialog's filter goes by the file name alone, so the choice is still checked here under
    // the same `mouth` flag.
    ValidationResult result = validate_image_file(path, mouth);
    if (!result.valid) {
        tk::show_error(error_title, result.error);
        return std::nullopt;
    }
    return path;
}

void select_character() {
    auto path = pick_picture("キャラクター画像を選択", false, "画像を使用できません");
    if (!path) return;
    character_path_var.set(*path);
    sync_shared_settings();
    reload_event.set();
    status_var.set("キャラクター画像を読み込みました");
}

void choose_blink_image() {
    pick_into(blink_path_var, "瞬き時のキャラクター画像を選択", false, "瞬き画像エラー");
}

void choose_vowel_image(VowelKey key) {
    pick_into(vowel_path_vars[index_of(key)], "口画像を選択", true, "口画像エラー");
}

void choose_full_vowel_image(VowelKey key) {
    pick_into(full_vowel_path_vars[index_of(key)], "完成したキャラクター画像を選択", false, "画像エラー");
}

void choose_full_blink_vowel_image(VowelKey key) {
    pick_into(full_blink_vowel_path_vars[index_of(key)], "目を閉じた完成画像を選択", false, "画像エラー");
}
