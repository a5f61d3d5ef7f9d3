/*
 * Reads and replaces the presets file, with a strict reader that throws and a lenient one that
 * falls back to an empty object. Saving first moves an unusable file aside, then writes the new
 * map to a temporary file that is renamed into place. Everything works on PRESETS_PATH, so
 * setup_data_folder must run first.
 */
#include "state/presets.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "logging/log.h"
#include "state/settings.h"

namespace {

std::string timestamp_now() {
    const std::time_t seconds = std::time(nullptr);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

// A file the read could not take as presets would be lost to the next
// write: it is moved aside first, under a name no older kept copy holds.
void keep_unreadable_presets() {
    if (!file_exists(PRESETS_PATH)) return;
    try {
        // JSON that parses but holds, say, a list falls through and is moved too.
        if (load_json_value(PRESETS_PATH).is_object()) return;
    } catch (...) {
        // Unreadable: kept below.
    }
    const std::string stem = PRESETS_PATH.string() + ".unreadable-" + timestamp_now();
    for (int n = 1;; ++n) {
        const std::string kept = n == 1 ? stem : stem + "-" + std::to_string(n);
        // RENAME_NOREPLACE makes the check and the move one step; a taken name gives EEXIST, and
        // the next try appends -2, then -3.
        if (::renameat2(AT_FDCWD, PRESETS_PATH.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            log_warning("読み込めないプリセットファイルを退避: " + kept);
            return;
        }
        if (errno != EEXIST)
            throw TracedError("読み込めないプリセットファイルを退避できません: " + kept + ": " + std::strerror(errno));
    }
}

}  // namespace

PresetsFile read_presets_file() {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(PRESETS_PATH, ec);
    // Tested before ec, because status() can set ec for a missing file too.
    if (status.type() == std::filesystem::file_type::not_found) return PresetsFile::object();
    if (ec) throw TracedError("プリセットファイルを調べられません: " + PRESETS_PATH.string() + ": " + ec.message());
    if (!std::filesystem::is_regular_file(status))
        throw TracedError("プリセットファイルがファイルではありません: " + PRESETS_PATH.string());
    PresetsFile presets = load_json_value(PRESETS_PATH);
    if (!presets.is_object())
        throw TracedError("プリセットファイルの内容がプリセットではありません: " + PRESETS_PATH.string());
    return presets;
}

PresetsFile load_presets_file() {
    // Not a file, or not presets: nothing to tell, as with no file.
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
    // Throws when the move fails, which stops the write before the old file is replaced.
    keep_unreadable_presets();
    std::filesystem::path temp = PRESETS_PATH;
    // presets.json gives presets.tmp in the same folder, since rename cannot cross file systems.
    temp.replace_extension(".tmp");
    atomic_write_json(PRESETS_PATH, temp, presets);
}

void check_presets_fit(const PresetsFile& presets) { check_json_fits(presets, PRESETS_PATH); }
