// File-name rules of the pictures: lower-casing, extensions, the UTF-8 test,
// the folder scan of the bulk imports with the names their boxes show, and
// the comparable stem of the vowel guessing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode full lower-case mapping (root locale); no normalisation, no folding.
// Ill-formed UTF-8 comes back unchanged.
std::string lower_case_name(std::string_view text);

// The text after the last '/' or '\' (the whole text when it holds neither).
std::string_view file_name_of(std::string_view path);

// From the last '.' of `file_name` to its end, when some character other
// than '.' stands before that dot ("face." gives "."); empty otherwise
// (".png" alone, "..png", no dot at all).
std::string_view file_extension(std::string_view file_name);

// True when the whole text is well-formed UTF-8 (no surrogates, no overlong
// forms): what a control-window variable and a stored file can hold.
bool is_utf8(std::string_view text);

// The text with each byte of its ill-formed sequences written as \xNN (two
// lower-case hex digits), the rest unchanged: a name fit to be shown.
std::string readable_name(std::string_view text);

struct ImageScan {
    // Folder + "/" + name (no "/" added after a trailing one).
    std::vector<std::string> paths;
    // The file names, as their bytes, of the picture files left out because
    // they are not UTF-8.
    std::vector<std::string> left_out;
};

// The picture files (.png, .jpg, .jpeg in any case) directly in `folder`,
// regular files only (links followed), sorted stably by lower-cased name in
// code-point order; those whose names are not UTF-8 are left out and listed
// apart, in the same order. A folder that cannot be read is logged
// ("画像フォルダ読み込み失敗: <folder>") and gives nothing.
ImageScan scan_image_files(const std::string& folder);

// The names for a box, one "・name" a line: the first 12, then
// "…ほか N 枚" for the rest.
std::string bulleted_names(const std::vector<std::string>& names);

// What a box adds about the names a scan left out, after a blank line: how
// many, and each one readable; "" when none.
std::string left_out_note(const std::vector<std::string>& left_out);

// The file name (after a leading drive letter too) without its extension,
// lower-cased, with blanks, '-', '_', U+3000 and '.' removed.
std::string normalize_image_stem(std::string_view path);
