#include "assets/picture_decoding.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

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
    // PNG: IHDR's bit depth, colour type and interlace method.
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    // JPEG: the scans (SOS markers) before the end of the image.
    long long scans = 0;
};

long long big_endian(const unsigned char* bytes, int count) {
    long long value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

bool read_exact(std::FILE* file, unsigned char* out, std::size_t count) {
    return std::fread(out, 1, count, file) == count;
}

// Encoders write one scan per component, or ten for a progressive colour
// picture (eighteen for CMYK); none writes a hundred. Each scan costs the
// decoder a pass over the whole picture, 30 to 50 ms at the picture limit,
// so a large picture is allowed fewer: twenty at the limit, where decoding
// them takes about a second.
constexpr long long JPEG_MAX_SCANS = 100;
constexpr long long JPEG_SCAN_PIXELS = 20 * PICTURE_MAX_PIXELS;

long long jpeg_scan_limit(const PictureHeader& header) {
    return std::min(JPEG_MAX_SCANS, JPEG_SCAN_PIXELS / std::max(1LL, header.width * header.height));
}

// The next marker, found the way the JPEG decoder finds it: bytes other
// than 0xFF, 0xFF fill and stuffed 0xFF 0x00 are passed over; EOF at the end.
int next_jpeg_marker(std::FILE* file) {
    for (;;) {
        int c;
        do c = getc_unlocked(file); while (c != 0xFF && c != EOF);
        int marker;
        do marker = getc_unlocked(file); while (marker == 0xFF);
        if (c == EOF || marker == EOF) return EOF;
        if (marker != 0) return marker;
    }
}

// The size in the first frame header and the scans up to the end of the
// image, walking the markers through the entropy-coded data; segments are
// skipped by their length. Counting stops once the scans pass the bound.
std::optional<PictureHeader> read_jpeg_header(std::FILE* file) {
    std::optional<PictureHeader> header;
    for (;;) {
        const int marker = next_jpeg_marker(file);
        if (marker == EOF || marker == 0xD9) return header;
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {  // no length follows
            if (!header && marker == 0xD8) return std::nullopt;
            continue;
        }
        if (!header && marker == 0xDA) return std::nullopt;  // a scan before any frame
        unsigned char b[5];
        if (!read_exact(file, b, 2)) return header;
        long length = static_cast<long>(big_endian(b, 2));
        if (length < 2) return header;
        length -= 2;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !header) {
            if (length < 5 || !read_exact(file, b, 5)) return std::nullopt;
            header = PictureHeader{PictureFormat::jpeg, big_endian(b + 3, 2), big_endian(b + 1, 2)};
            length -= 5;
        }
        if (marker == 0xDA && ++header->scans > JPEG_MAX_SCANS) return header;
        if (std::fseek(file, length, SEEK_CUR) != 0) return header;
    }
}

// The format and size the file's header claims (a PNG's IHDR, a JPEG's frame
// header), read without decoding; none for any other file.
std::optional<PictureHeader> read_picture_header(std::FILE* file) {
    static constexpr unsigned char PNG_START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    unsigned char b[29];
    if (!read_exact(file, b, 2)) return std::nullopt;
    if (b[0] == 0xFF && b[1] == 0xD8) return read_jpeg_header(file);
    if (!read_exact(file, b + 2, 27) || !std::equal(std::begin(PNG_START), std::end(PNG_START), b)) {
        return std::nullopt;
    }
    return PictureHeader{
        .format = PictureFormat::png,
        .width = big_endian(b + 16, 4),
        .height = big_endian(b + 20, 4),
        .bit_depth = b[24],
        .colour_type = b[25],
        .interlace = b[28],
    };
}

// One pass of a PNG's image data: a plain picture has one, an Adam7
// interlaced picture seven, each a sub-picture of every dx-th pixel of every
// dy-th row from (x, y).
struct PngPass {
    int x, y, dx, dy;
};
constexpr PngPass PNG_PLAIN[] = {{0, 0, 1, 1}};
constexpr PngPass PNG_ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::span<const PngPass> png_passes(const PictureHeader& header) {
    if (header.interlace == 1) return PNG_ADAM7;
    return PNG_PLAIN;
}

// The pixels of a pass along one side.
long long pass_extent(long long size, int start, int step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

int png_channels(int colour_type) {
    switch (colour_type) {
        case 0: return 1;  // grey
        case 3: return 1;  // palette
        case 4: return 2;  // grey and alpha
        case 2: return 3;  // RGB
        default: return 4;
    }
}

// What the image data inflates to: a filter byte and the packed pixels for
// every row of every pass that has pixels.
long long png_image_data_size(const PictureHeader& header) {
    const long long bits_per_pixel = static_cast<long long>(png_channels(header.colour_type)) * header.bit_depth;
    long long size = 0;
    for (const PngPass& pass : png_passes(header)) {
        const long long width = pass_extent(header.width, pass.x, pass.dx);
        const long long rows = pass_extent(header.height, pass.y, pass.dy);
        if (width > 0) size += rows * (1 + (width * bits_per_pixel + 7) / 8);
    }
    return size;
}

// The rows libpng hands over when it leaves the passes to the caller.
long long png_row_count(const PictureHeader& header) {
    long long rows = 0;
    for (const PngPass& pass : png_passes(header)) {
        if (pass_extent(header.width, pass.x, pass.dx) > 0) rows += pass_extent(header.height, pass.y, pass.dy);
    }
    return rows;
}

// The total length of the IDAT chunks, walking the chunks by their lengths
// from after IHDR to IEND or the end of the file; none when a length is
// beyond what PNG allows.
std::optional<long long> png_image_data_length(std::FILE* file) {
    if (std::fseek(file, 33, SEEK_SET) != 0) return std::nullopt;  // signature and IHDR
    long long total = 0;
    unsigned char b[8];
    while (read_exact(file, b, 8)) {
        const long long length = big_endian(b, 4);
        if (length > 0x7FFFFFFF) return std::nullopt;
        if (std::equal(b + 4, b + 8, "IEND")) break;
        if (std::equal(b + 4, b + 8, "IDAT")) total += length;
        if (std::fseek(file, length + 4, SEEK_CUR) != 0) break;  // the data and its CRC
    }
    return total;
}

// A PNG is decoded with libpng's progressive reader, fed until the last row
// IHDR declares: it inflates nothing past that row, where the whole-picture
// reader inflates every byte left, at up to a thousand to one. That bounds
// the work by the declared size; a bound on the data alone would not, as a
// large picture may hold a large surplus. Every picture comes out as RGBA
// with 8 bits a channel.
struct PngDecode {
    const PictureHeader* header = nullptr;
    SDL_Surface* surface = nullptr;
    long long rows_left = 0;
    char error[200] = "";
};

PngDecode* png_decode_of(png_structp png) { return static_cast<PngDecode*>(png_get_error_ptr(png)); }

void png_failed(png_structp png, png_const_charp message) {
    std::snprintf(png_decode_of(png)->error, sizeof PngDecode::error, "%s", message);
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_info_read(png_structp png, png_infop info) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    PngDecode& decode = *png_decode_of(png);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8) png_error(png, "PNG not made RGBA");
    decode.surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(decode.header->width),
                                                    static_cast<int>(decode.header->height), 32,
                                                    SDL_PIXELFORMAT_RGBA32);
    if (!decode.surface) png_error(png, SDL_GetError());
}

void png_row_read(png_structp png, png_bytep row, png_uint_32 row_number, int pass_number) {
    PngDecode& decode = *png_decode_of(png);
    const PngPass pass = png_passes(*decode.header)[pass_number];
    const long long width = pass_extent(decode.header->width, pass.x, pass.dx);
    const long long y = pass.y + static_cast<long long>(row_number) * pass.dy;
    if (y >= decode.header->height) png_error(png, "PNG row beyond the picture");
    auto* out = static_cast<unsigned char*>(decode.surface->pixels) + y * decode.surface->pitch;
    for (long long i = 0; i < width; ++i) std::memcpy(out + (pass.x + i * pass.dx) * 4, row + i * 4, 4);
    --decode.rows_left;
}

// libpng reports a failure by longjmp back here: nothing in this frame has a
// destructor.
bool png_feed(png_structp png, png_infop info, unsigned char* bytes, std::size_t count) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_process_data(png, info, bytes, count);
    return true;
}

Picture decode_png(std::FILE* file, const PictureHeader& header) {
    // Reading is bounded too. Deflate at its worst (stored blocks) adds 5
    // bytes in 65535, an encoder flushing every row a few bytes a row: image
    // data beyond twice its inflated size and a MiB comes from no encoder.
    const long long needed = png_image_data_size(header);
    const std::optional<long long> length = png_image_data_length(file);
    if (!length) throw TracedError("damaged PNG chunk length");
    if (*length > 2 * needed + (1 << 20)) {
        throw TracedError("PNG image data far beyond its size: " + std::to_string(*length) + " bytes for " +
                          std::to_string(header.width) + "x" + std::to_string(header.height));
    }
    std::rewind(file);

    PngDecode decode{.header = &header, .rows_left = png_row_count(header)};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw TracedError("png_create_read_struct failed");
    }
    png_set_progressive_read_fn(png, nullptr, png_info_read, png_row_read, nullptr);
    bool fed = true;
    unsigned char block[65536];
    while (fed && decode.rows_left > 0) {
        const std::size_t count = std::fread(block, 1, sizeof block, file);
        if (count == 0) break;
        fed = png_feed(png, info, block, count);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    Picture picture(decode.surface, SDL_FreeSurface);
    // What follows the last row is never needed, damaged or not.
    if (decode.rows_left > 0) {
        throw TracedError(*decode.error ? decode.error : "PNG image data ends before its last row");
    }
    return picture;
}

}  // namespace

Picture decode_picture_file(const std::string& path, const DeclaredSizeCheck& check) {
    File file = open_picture_file(path);
    std::optional<PictureHeader> header = read_picture_header(file.get());
    if (!header) throw TracedError("neither a PNG nor a JPEG file");
    if (!within_picture_limit(header->width, header->height)) {
        throw TracedError("picture too large: " + std::to_string(header->width) + "x" +
                          std::to_string(header->height));
    }
    if (check) check(header->width, header->height);
    // Decoded by the format the header was checked for, never by a guess.
    if (header->format == PictureFormat::png) return decode_png(file.get(), *header);
    if (header->scans > jpeg_scan_limit(*header)) {
        throw TracedError("JPEG of more than " + std::to_string(jpeg_scan_limit(*header)) + " scans");
    }
    std::rewind(file.get());
    SDL_RWops* source = SDL_RWFromFP(file.get(), SDL_FALSE);
    if (!source) throw TracedError(std::string("SDL_RWFromFP: ") + SDL_GetError());
    SDL_Surface* decoded = IMG_LoadJPG_RW(source);
    SDL_RWclose(source);
    return adopt_surface(decoded, "IMG_Load");
}
