// The settings object and its defaults, and the data folder with its JSON
// files (atomic writes, migration, loading with fallback). Saving the control
// window's values is app/actions/saving.h.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

// The 36 keys in the order of SETTINGS_TABLE (state/settings_table.h); further keys from a file are kept in
// memory until a reset but never written.
using SettingsData = nlohmann::ordered_json;

const SettingsData& default_settings();  // DEFAULT_SETTINGS
extern SettingsData settings;            // loaded at start-up, updated by saves

// Stored values are converted only where used, as a dynamic language would:
// integer from a number (cut toward zero), a boolean or text holding a whole
// decimal number; double from a number, a boolean or text holding a finite
// decimal number; truth false for false, 0, 0.0, null, "", [] and {}.
std::optional<long long> stored_int(const nlohmann::ordered_json& value);
std::optional<double> stored_double(const nlohmann::ordered_json& value);
bool stored_truth(const nlohmann::ordered_json& value);

// What applying a stored object writes: a text variable takes a text as it
// is and any other value as its JSON text; a number that does not convert
// throws a TracedError naming `what` and the value.
std::string applied_text(const nlohmann::ordered_json& value);
long long applied_int(const nlohmann::ordered_json& value, const std::string& what);
double applied_double(const nlohmann::ordered_json& value, const std::string& what);
// A stored value as error texts and warnings show it; never fails, whatever
// bytes a text holds.
std::string shown_json(const nlohmann::ordered_json& value);
// The member `key` of a stored object, or null (also for a value that is no
// object).
const nlohmann::ordered_json* stored_member(const nlohmann::ordered_json& map, const char* key);

// A stored object laid over a fresh copy of the defaults, key by key, values
// whole and unconverted (moved out of `stored`); keys beyond the 36 follow
// them in the stored order.
SettingsData overlay_on_defaults(nlohmann::ordered_json stored);

// ---- data folder -----------------------------------------------------------

// Set by setup_data_folder and unchanged afterwards.
extern std::filesystem::path DATA_DIR;
extern std::filesystem::path SETTINGS_PATH;
extern std::filesystem::path SETTINGS_BACKUP_PATH;
extern std::filesystem::path SETTINGS_TEMP_PATH;
extern std::filesystem::path SETTINGS_BACKUP_TEMP_PATH;
extern std::filesystem::path LOG_PATH;
extern std::filesystem::path PRESETS_PATH;

// $APPDATA/Talvenor, or `home`/Talvenor when APPDATA is unset or empty;
// creates it and sets the paths above. Throws when the folder cannot be
// made; start-up then ends with status 1 (there is no log yet).
void setup_data_folder(const std::filesystem::path& home);

// A regular file stands at `path` (a folder of that name counts as absent).
bool file_exists(const std::filesystem::path& path);

// ---- JSON files ------------------------------------------------------------

// The one JSON form of every file the program writes: two-space indent, raw
// UTF-8, LF line ends, floats in shortest round-trip form ("3.0", "1e-05"),
// no line break at the end. Throws on a non-finite number, bad UTF-8, a
// text beyond 8 MB or nesting beyond 512 levels: what a read would refuse.
std::string dump_json(const nlohmann::ordered_json& value);
// Any JSON value; fails on a file beyond 8 MB, a byte-order mark, an empty
// file, bytes that are not UTF-8, syntax errors, nesting beyond 512 levels
// and a failed allocation, each as an exception.
nlohmann::ordered_json load_json_value(const std::filesystem::path& path);
// Empties `value` from its leaves up, allocating nothing: ~basic_json is
// noexcept and allocates a list as long as the widest container it frees,
// so a large tree destroyed after a failed allocation could end the process.
void release_json(nlohmann::ordered_json& value) noexcept;
// The object stored at `path`; "JSONの内容が設定データではありません。" when
// the file holds valid JSON of another kind.
nlohmann::ordered_json load_json_dict(const std::filesystem::path& path);
// Throws what atomic_write_json to `target_path` would for `data` too large
// or too deep for a file, writing nothing and keeping no text.
void check_json_fits(const nlohmann::ordered_json& data, const std::filesystem::path& target_path);
// Writes `data` in the form of dump_json to `temp_path` (a new file with the
// permission bits `mode`, else 0666 less the umask) as it is formed, syncs
// it, reads it back as an object and renames it over `target_path`. Text
// that would pass the bounds of a read stops the write with an error naming
// `target_path` and the bound. On failure `target_path` is untouched,
// `temp_path` is removed where possible and the error is thrown.
void atomic_write_json(const std::filesystem::path& target_path, const std::filesystem::path& temp_path,
                       const nlohmann::ordered_json& data,
                       std::optional<std::filesystem::perms> mode = std::nullopt);
// The same for a file in a folder the program does not own: the temporary
// file is a new name beside `target_path` (`target_path`.<random>.tmp), so
// never a file of the user's, and a target that stands as anything but a
// regular file (a folder, pipe, device or socket) is refused before any
// file is made ("cannot write <path>: not a regular file").
void atomic_write_json_beside(const std::filesystem::path& target_path, const nlohmann::ordered_json& data,
                              std::optional<std::filesystem::perms> mode = std::nullopt);

// ---- start-up --------------------------------------------------------------

// The settings.json that older versions kept in the program's folder.
std::filesystem::path get_old_settings_path(const std::filesystem::path& program_dir);
// Copies the old file into the data folder when that holds no settings.json;
// never fails (errors are logged as "旧設定移行失敗").
void migrate_old_settings(const std::filesystem::path& old_path);

// A warning box that start-up shows (owned by the control window) before it
// goes on: tk::show_warning(box.title, box.text).
struct WarningBox {
    std::string title;
    std::string text;
};
struct LoadedSettings {
    SettingsData data;                  // becomes `settings`
    std::optional<WarningBox> warning;  // shown before anything else happens
};
// settings.json over the defaults, else settings_backup.json, else the
// defaults; never fails for want of a readable file.
LoadedSettings load_settings();

