#include "preview/pictures.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "logging/log.h"

Picture adopt_surface(SDL_Surface* surface, const char* what) {
    if (!surface) throw TracedError(std::string(what) + ": " + SDL_GetError());
    return Picture(surface, SDL_FreeSurface);
}

namespace {

// Pictures are blended every frame: run-length encoding lets SDL skip their
// transparent runs and copy their opaque ones.
void prepare_for_blending(const Picture& p) {
    if (SDL_SetSurfaceBlendMode(p.get(), SDL_BLENDMODE_BLEND) != 0 || SDL_SetSurfaceRLE(p.get(), 1) != 0) {
        throw TracedError(std::string("SDL_SetSurfaceBlendMode/RLE: ") + SDL_GetError());
    }
}

}  // namespace

Picture make_picture(Size size) {
    Picture p = adopt_surface(
        SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, PICTURE_FORMAT),
        "SDL_CreateRGBSurfaceWithFormat");
    prepare_for_blending(p);
    return p;
}

Size size_of(const Picture& picture) { return {picture->w, picture->h}; }

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_picture_file(const std::string& path) {
    const int fd = open_regular_file(path, O_RDONLY);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        throw TracedError("fdopen: " + std::string(std::strerror(errno)));
    }
    return File(file, std::fclose);
}

enum class PictureFormat { png, jpeg };

struct PictureHeader {
    PictureFormat format;
    long long width = 0;
    long long height = 0;
};

long long big_endian(const unsigned char* bytes, int count) {
    long long value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

bool read_exact(std::FILE* file, unsigned char* out, std::size_t count) {
    return std::fread(out, 1, count, file) == count;
}

// The size in the first frame header, found the way the JPEG decoder finds
// its markers: bytes other than 0xFF, 0xFF fill and stuffed 0xFF 0x00 are
// passed over; segments are skipped by their length.
std::optional<PictureHeader> jpeg_frame_size(std::FILE* file) {
    for (;;) {
        int marker = 0;
        while (marker == 0) {
            int c;
            do c = std::fgetc(file); while (c != 0xFF && c != EOF);
            do marker = std::fgetc(file); while (marker == 0xFF);
            if (c == EOF || marker == EOF) return std::nullopt;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length follows
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before these
        unsigned char b[5];
        if (!read_exact(file, b, 2)) return std::nullopt;
        long length = static_cast<long>(big_endian(b, 2));
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || !read_exact(file, b, 5)) return std::nullopt;
            return PictureHeader{PictureFormat::jpeg, big_endian(b + 3, 2), big_endian(b + 1, 2)};
        }
        if (length < 2 || std::fseek(file, length - 2, SEEK_CUR) != 0) return std::nullopt;
    }
}

// The format and size the file's header claims (a PNG's IHDR, a JPEG's frame
// header), read without decoding; none for any other file.
std::optional<PictureHeader> read_picture_header(std::FILE* file) {
    static constexpr unsigned char PNG_START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    unsigned char b[24];
    if (!read_exact(file, b, 2)) return std::nullopt;
    if (b[0] == 0xFF && b[1] == 0xD8) return jpeg_frame_size(file);
    if (!read_exact(file, b + 2, 22) || !std::equal(std::begin(PNG_START), std::end(PNG_START), b)) {
        return std::nullopt;
    }
    return PictureHeader{PictureFormat::png, big_endian(b + 16, 4), big_endian(b + 20, 4)};
}

}  // namespace

Picture decode_picture_file(const std::string& path) {
    File file = open_picture_file(path);
    std::optional<PictureHeader> header = read_picture_header(file.get());
    if (!header) throw TracedError("neither a PNG nor a JPEG file");
    if (!within_picture_limit(header->width, header->height)) {
        throw TracedError("picture too large: " + std::to_string(header->width) + "x" +
                          std::to_string(header->height));
    }
    std::rewind(file.get());
    SDL_RWops* source = SDL_RWFromFP(file.get(), SDL_FALSE);
    if (!source) throw TracedError(std::string("SDL_RWFromFP: ") + SDL_GetError());
    // Decoded by the format the header was checked for, never by a guess.
    SDL_Surface* decoded = header->format == PictureFormat::png ? IMG_LoadPNG_RW(source) : IMG_LoadJPG_RW(source);
    SDL_RWclose(source);
    return adopt_surface(decoded, "IMG_Load");
}

Picture load_picture(const std::string& path) {
    Picture decoded = decode_picture_file(path);
    Picture p = adopt_surface(SDL_ConvertSurfaceFormat(decoded.get(), PICTURE_FORMAT, 0),
                              "SDL_ConvertSurfaceFormat");
    prepare_for_blending(p);
    return p;
}

Picture scale_smooth(const Picture& source, Size size) {
    Picture scaled = make_picture(size);
    if (SDL_SoftStretchLinear(source.get(), nullptr, scaled.get(), nullptr) != 0) {
        throw TracedError(std::string("SDL_SoftStretchLinear: ") + SDL_GetError());
    }
    return scaled;
}

Picture scaled_picture(ScaleCache& cache, const Picture& source, Size size) {
    if (size == size_of(source)) return source;
    if (cache.source == source && cache.size == size) return cache.scaled;
    Picture scaled;
    if (within_picture_limit(size.width, size.height)) {
        scaled = scale_smooth(source, size);
    } else if (cache.refused_source != source || !(cache.refused_size == size)) {
        log_error("描画サイズが大きすぎるため画像を表示しません: " + std::to_string(source->w) + "x" +
                  std::to_string(source->h) + " → " + std::to_string(size.width) + "x" +
                  std::to_string(size.height));
        cache.refused_source = source;
        cache.refused_size = size;
    }
    cache.source = source;
    cache.size = size;
    cache.scaled = scaled;
    return scaled;
}

namespace {

// Loads one picture; a failure is logged under `message` and gives none.
Picture load_or_log(const std::string& path, Size (*cap)(Size), const std::string& message) {
    try {
        Picture p = load_picture(path);
        if (cap) {
            Size capped = cap(size_of(p));
            if (!(capped == size_of(p))) p = scale_smooth(p, capped);
        }
        return p;
    } catch (const std::exception& e) {
        log_exception(message, e);
        return {};
    }
}

void load_vowel_map(VowelMap<Picture>& slots, const VowelPathMap& paths, Size (*cap)(Size),
                    const char* message) {
    for (VowelKey key : VOWEL_KEYS) {
        const std::string& path = paths[index_of(key)];
        if (!path.empty()) slots[index_of(key)] = load_or_log(path, cap, message + path);
    }
}

}  // namespace

void reload_pictures(PictureSlots& slots, const SharedSettings& frame) {
    slots = PictureSlots{};

    if (!frame.character_path.empty()) {
        // Unlike the other slots, a character whose scaling fails stays at
        // the size it was decoded at.
        try {
            slots.character = load_picture(frame.character_path);
            Size capped = capped_size_rule_a(size_of(slots.character));
            if (!(capped == size_of(slots.character))) {
                slots.character = scale_smooth(slots.character, capped);
            }
        } catch (const std::exception& e) {
            log_exception("キャラクター画像読み込み失敗", e);
        }
    }

    for (const MouthRowData& row : frame.mouth_images) {
        slots.loaded_mouth_images.push_back(
            row.path.empty() ? Picture{} : load_or_log(row.path, nullptr, "口画像読み込み失敗: " + row.path));
    }

    if (!frame.blink_path.empty()) {
        slots.loaded_blink_character =
            load_or_log(frame.blink_path, capped_size_rule_a, "瞬き画像読み込み失敗: " + frame.blink_path);
    }

    load_vowel_map(slots.loaded_vowel_images, frame.vowel_paths, nullptr, "母音口画像読み込み失敗: ");
    load_vowel_map(slots.loaded_full_vowel_images, frame.full_vowel_paths, capped_size_rule_b,
                   "完成母音画像読み込み失敗: ");
    load_vowel_map(slots.loaded_full_blink_vowel_images, frame.full_blink_vowel_paths, capped_size_rule_b,
                   "目閉じ完成画像読み込み失敗: ");
}

bool any_picture(const VowelMap<Picture>& pictures) {
    return std::any_of(pictures.begin(), pictures.end(), [](const Picture& p) { return p != nullptr; });
}

bool any_blink_picture(const PictureSlots& slots) {
    return slots.loaded_blink_character || any_picture(slots.loaded_full_blink_vowel_images);
}
