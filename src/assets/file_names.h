// File-name rules of the pictures: lower-casing, extensions, the folder scan
// of the bulk imports and the comparable stem of the vowel guessing.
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

// The picture files (.png, .jpg, .jpeg in any case) directly in `folder`,
// regular files only (links followed), sorted stably by lower-cased name in
// code-point order, each as folder + "/" + name (no "/" added after a
// trailing one). A folder that cannot be read is logged
// ("画像フォルダ読み込み失敗: <folder>") and gives what was kept so far.
std::vector<std::string> scan_image_files(const std::string& folder);

// The file name (after a leading drive letter too) without its extension,
// lower-cased, with blanks, '-', '_', U+3000 and '.' removed.
std::string normalize_image_stem(std::string_view path);
