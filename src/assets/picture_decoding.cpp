#include "assets/picture_decoding.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "logging/log.h"

Picture adopt_surface(SDL_Surface* surface, const char* what) {
    if (!surface) throw TracedError(std::string(what) + ": " + SDL_GetError());
    return Picture(surface, SDL_FreeSurface);
}

bool within_picture_limit(long long width, long long height) {
    return width <= PICTURE_MAX_SIDE && height <= PICTURE_MAX_SIDE && width * height <= PICTURE_MAX_PIXELS;
}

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
