#include "app/actions/backup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/actions/apply.h"
#include "app/actions/saving.h"
#include "app/actions/unreadable_fields.h"
#include "app/startup.h"
#include "logging/log.h"
#include "state/presets.h"
#include "state/settings.h"
#include "tk/tk.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// File dialogs match case-sensitively on X11.
const char* const JSON_PATTERN = "*.[jJ][sS][oO][nN]";

struct Restore {
    json settings;
    std::optional<json> presets;
};

// The file a chosen path names. A link the user picked stands for the file
// it points to: that file is replaced in its own folder, and the link stays.
fs::path linked_file(fs::path path) {
    // As many links as the system itself follows before it gives up.
    for (int links = 0; fs::is_symlink(path); ++links) {
        if (links == 40) throw TracedError(std::strerror(ELOOP) + (": " + path.string()));
        const fs::path target = fs::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

Restore restore_of(const json& file) {
    const char* const refused = "設定データの形式が正しくありません。";
    if (!file.is_object()) throw TracedError(refused);
    auto settings = file.find("settings");
    if (settings == file.end()) return {file, std::nullopt};
    if (!settings->is_object()) throw TracedError(refused);
    auto presets = file.find("presets");
    if (presets != file.end() && presets->is_object()) return {*settings, *presets};
    return {*settings, std::nullopt};
}

}  // namespace

void export_backup() {
    const std::string path = tk::show_dialog(
        {"tk_getSaveFile",
         {{"-parent", "."},
          {"-title", "設定バックアップを保存"},
          {"-initialfile", "Talvenor_backup.json"},
          {"-filetypes", tk::call({"list", tk::call({"list", "JSON", JSON_PATTERN})})},
          {"-defaultextension", ".json"}}});
    if (path.empty()) return;
    try {
        json backup = json::object();
        backup["format"] = "TalvenorBackup";
        backup["version"] = APP_VERSION;
        backup["settings"] = collect_current_settings_data();
        backup["presets"] = load_presets_file();
        // Beside the file, so that the rename stays on its file system and a
        // kill or a full disk leaves the previous backup whole; a backup the
        // user keeps private stays private.
        const fs::path file = linked_file(path);
        std::error_code ec;
        const fs::file_status old = fs::status(file, ec);
        std::optional<fs::perms> mode;
        if (fs::is_regular_file(old)) mode = old.permissions() & fs::perms::all;
        atomic_write_json_beside(file, backup, mode);
    } catch (const std::exception& error) {
        log_exception("バックアップ保存失敗", error);
        tk::show_error("バックアップできません", failure_text(error));
        return;
    }
    tk::show_info("バックアップ完了", "設定をバックアップしました。");
}

void import_backup(const std::function<void()>& refresh_presets_callback) {
    const std::string path = tk::ask_open_file("設定バックアップを復元", {{"JSON", {JSON_PATTERN}}});
    if (path.empty()) return;
    try {
        const Restore restore = restore_of(load_json_value(path));
        // Known before anything changes, unlike a failing disk.
        if (restore.presets) check_presets_fit(*restore.presets);
        const bool applied = apply_settings_data(restore.settings, false);
        if (restore.presets) save_presets_file(*restore.presets);
        save_settings(false);
        if (refresh_presets_callback) refresh_presets_callback();
        if (applied) tk::show_info("復元完了", "設定を復元しました。");
    } catch (const std::exception& error) {
        log_exception("バックアップ復元失敗", error);
        tk::show_error("復元できません", error.what());
    }
}
