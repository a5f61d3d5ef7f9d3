#include "assets/validation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assets/file_names.h"
#include "assets/picture_decoding.h"
#include "logging/log.h"

namespace {

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// Decodes the whole file and reports whether it has a positive size; throws
// when the loader cannot open or decode it, or its header claims a picture
// beyond the picture limit.
bool decodes_with_positive_size(const std::string& path) {
    Picture picture = decode_picture_file(path);
    return picture->w > 0 && picture->h > 0;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

ValidationResult validate_image_file(const std::string& path, bool mouth) {
    if (path.empty()) return {false, "画像が選択されていません。"};
    if (!is_regular_file(path))
        return {false, "画像ファイルが見つかりません。\n移動または削除されていないか確認してください。"};
    std::string extension = lower_case_name(file_extension(file_name_of(path)));
    if (mouth && !listed(VALID_MOUTH_EXTENSIONS, extension))
        return {false, "口画像にはPNG画像を使用してください。"};
    if (!mouth && !listed(VALID_CHARACTER_EXTENSIONS, extension))
        return {false, "PNG / JPG / JPEG の画像を使用してください。"};
    try {
        if (!decodes_with_positive_size(path)) return {false, "画像サイズが正しくありません。"};
    } catch (const std::exception& error) {
        log_exception("画像検証失敗: " + path, error);
        return {false, "この画像を読み込めません。\n画像が壊れている可能性があります。"};
    }
    return {true, {}};
}
