/*
 * Reads the presets as a JSON object, giving an empty one for a missing, unreadable or non-object
 * file, and writes them through a temporary file in the same directory.
 */
#include "settings/presets.h"

#include "logging/log.h"
#include "settings/settings.h"

PresetsFile load_presets_file() {
    if (!file_exists(PRESETS_PATH)) return PresetsFile::object();
    try {
        PresetsFile presets = load_json_value(PRESETS_PATH);
        if (presets.is_object()) return presets;
    } catch (...) {
        log_current_exception("プリセット読み込み失敗");
    }
    return PresetsFile::object();
}

void save_presets_file(const PresetsFile& presets) {
    std::filesystem::path temp = PRESETS_PATH;
    temp.replace_extension(".tmp");
    atomic_write_json(PRESETS_PATH, temp, presets);
}
