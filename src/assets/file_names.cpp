/*
 * Turns a folder of pictures into a sorted list of paths and reduces file names to forms that can
 * be compared or shown. The scan lower-cases each name once and uses that copy both for sorting
 * and for the extension test, while paths keep the original spelling. Names that are not UTF-8
 * travel as raw bytes until the note about them makes them readable. The functions share no state.
 */
#include "assets/file_names.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "logging/log.h"

namespace fs = std::filesystem;

std::string lower_case_name(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                              &ucasemap_close);
    if (U_FAILURE(status)) return std::string(text);
    // Full lower-casing can grow a text (e.g. U+0130 gives two code points).
    std::string out(text.size() * 3 + 4, '\0');
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
    // On overflow ICU returns the full length needed, so one retry is enough. The status must be
    // cleared first, because ICU calls do nothing when handed a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), '\0');
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(map.get(), out.data(), n, text.data(),
                                 static_cast<int32_t>(text.size()), &status);
    }
    // The retry fills the buffer exactly, leaving no room for a terminator; ICU reports that as a
    // warning, which does not count as a failure here.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string_view file_name_of(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view file_extension(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // Leading dots alone do not make a stem: "..a.png" gives ".png", since "..a" holds a letter.
    if (file_name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
    return file_name.substr(dot);
}

bool is_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i forward by at least one byte even on bad input, so the loop ends; c is negative
        // for an ill-formed sequence.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string readable_name(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::string out;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        // The bad sequence may span several bytes, start up to i, and each gets its own four
        // characters. They are read as unsigned, so %02x never prints more than two digits.
        for (int32_t b = start; b < i; ++b) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", s[b]);
            out += hex;
        }
    }
    return out;
}

namespace {

constexpr std::size_t LISTED_NAMES = 12;

// Expects a name already lower-cased: "A.PNG" itself would not match.
bool has_picture_extension(const std::string& lowered_name) {
    for (std::string_view ext : {".png", ".jpg", ".jpeg"})
        if (lowered_name.ends_with(ext)) return true;
    return false;
}

std::string join_path(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

ImageScan scan_image_files(const std::string& folder) {
    struct Entry {
        std::string name;
        std::string lowered;
    };
    std::vector<Entry> entries;
    try {
        std::error_code ec;
        fs::directory_iterator it(fs::path(folder), ec);
        if (ec) throw TracedError(ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            entries.push_back({name, lower_case_name(name)});
        }
        // A failed increment turns the iterator into the end iterator, so the loop stops as if
        // finished and the error shows only here. The entries read so far are then dropped.
        if (ec) throw TracedError(ec.message());
    } catch (const std::exception& error) {
        log_exception("画像フォルダ読み込み失敗: " + folder, error);
        return {};
    }
    // Plain text order, not numeric: "10.png" comes before "2.png". Names differing only in case
    // keep the order the directory gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.lowered < b.lowered; });
    ImageScan scan;
    for (const Entry& entry : entries) {
        std::string path = join_path(folder, entry.name);
        std::error_code ec;
        // With ec passed, a file that vanished or a dangling link counts as not regular and is
        // skipped without a log entry.
        if (!fs::is_regular_file(fs::path(path), ec) || !has_picture_extension(entry.lowered)) continue;
        // Such a name would break every later save of the settings.
        if (is_utf8(entry.name))
            scan.paths.push_back(std::move(path));
        else
            scan.left_out.push_back(entry.name);
    }
    return scan;
}

std::string bulleted_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < LISTED_NAMES; ++i) {
        if (i > 0) text += "\n";
        text += "・" + names[i];
    }
    // 14 names give 12 lines and a last one counting 2; exactly 12 give no such line.
    if (names.size() > LISTED_NAMES) text += "\n…ほか " + std::to_string(names.size() - LISTED_NAMES) + " 枚";
    return text;
}

std::string left_out_note(const std::vector<std::string>& left_out) {
    if (left_out.empty()) return {};
    std::vector<std::string> shown;
    for (const std::string& name : left_out) shown.push_back(readable_name(name));
    return "\n\n次の " + std::to_string(left_out.size()) + " 枚はファイル名が UTF-8 ではないため読み込みません。\n" +
           bulleted_names(shown);
}

// For example "C:/pics/Mouth_A-1.PNG" becomes "moutha1".
std::string normalize_image_stem(std::string_view path) {
    std::string_view name = file_name_of(path);
    // Equal sizes mean no separator was found, so a drive prefix can still be there, as in
    // "C:a.png".
    if (name.size() == path.size() && name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    // Must come before the dots are removed, or "a.png" would end up as "apng".
    name.remove_suffix(file_extension(name).size());
    std::string stem = lower_case_name(name);
    for (std::string_view removed : {" ", "-", "_", "\u3000", "."}) {
        for (auto at = stem.find(removed); at != std::string::npos; at = stem.find(removed, at))
            stem.erase(at, removed.size());
    }
    return stem;
}
