// The one test every chosen picture goes through before its path is stored.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct ValidationResult {
    bool valid = false;
    std::string error;  // the Japanese message to show; empty when valid
};

inline constexpr std::array<std::string_view, 1> VALID_MOUTH_EXTENSIONS = {".png"};
inline constexpr std::array<std::string_view, 3> VALID_CHARACTER_EXTENSIONS = {".png", ".jpg", ".jpeg"};

// Tests, in order: a path was given, it names a regular file, its extension
// suits the role (mouth part: PNG only; whole picture: PNG or JPEG), and
// the header-checked decode (picture_decoding.h) gives a picture of positive
// size; a file that is not PNG or JPEG inside, or whose header claims more
// than the picture limit or a side of no pixels, is refused as unreadable
// without being decoded. Decodes on the calling thread and keeps nothing. Never throws on a bad picture; only a decoding
// failure is logged ("画像検証失敗: <path>" with the stack trace).
ValidationResult validate_image_file(const std::string& path, bool mouth = false);
