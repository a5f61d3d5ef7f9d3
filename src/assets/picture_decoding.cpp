#include "assets/picture_decoding.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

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

File open_file(const std::string& path) {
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
    // JPEG: the scans (SOS markers) before the end of the image, the bytes
    // between segments from the first frame header on (the scans'
    // entropy-coded data), and whether the frame is arithmetic-coded.
    long long scans = 0;
    long long coded_bytes = 0;
    bool arithmetic = false;
};

long long big_endian(const unsigned char* bytes, int count) {
    long long value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

bool read_exact(std::FILE* file, unsigned char* out, std::size_t count) {
    return std::fread(out, 1, count, file) == count;
}

}  // namespace

struct PictureReading {
    PictureHeader header;
    File file{nullptr, std::fclose};
    // A PNG: its signature and IHDR chunk, the file being read on from there.
    unsigned char png_start[33] = {};
    // A JPEG: the whole file.
    std::string jpeg;
};

namespace {

// Encoders write one scan per component, or ten for a progressive colour
// picture (eighteen for CMYK); none writes a hundred. Each scan costs the
// decoder a pass over the whole picture, 30 to 50 ms at the picture limit
// for Huffman coding and about four times that for arithmetic coding, so a
// large picture is allowed fewer: twenty at the limit (five for arithmetic
// coding), where decoding them takes about a second.
constexpr long long JPEG_MAX_SCANS = 100;
constexpr long long JPEG_SCAN_PIXELS = 20 * PICTURE_MAX_PIXELS;
constexpr long long JPEG_ARITHMETIC_SCAN_COST = 4;

long long jpeg_scan_limit(const PictureHeader& header) {
    const long long cost = header.arithmetic ? JPEG_ARITHMETIC_SCAN_COST : 1;
    return std::min(JPEG_MAX_SCANS, JPEG_SCAN_PIXELS / cost / std::max(1LL, header.width * header.height));
}

// Decoding work counted in bytes of Huffman-coded data, about 30 ns each: a
// byte of arithmetic-coded data costs five times that, and each scan's pass
// over the picture a byte per 30 pixels. The budget is about 2 s. A
// progressive photograph at the picture limit takes three quarters of it,
// a baseline one half.
constexpr long long JPEG_WORK_BUDGET = 64LL * 1024 * 1024;
constexpr long long JPEG_ARITHMETIC_BYTE_COST = 5;
constexpr long long JPEG_PASS_PIXELS_PER_BYTE = 30;

// The entropy-coded bytes the file's size and scans leave room for.
long long jpeg_coded_data_limit(const PictureHeader& header) {
    const long long passes = header.scans * header.width * header.height / JPEG_PASS_PIXELS_PER_BYTE;
    return std::max(0LL, JPEG_WORK_BUDGET - passes) / (header.arithmetic ? JPEG_ARITHMETIC_BYTE_COST : 1);
}

// A JPEG is read whole, before anything else, so that the marker walk and
// the decoder see the same bytes. Noise at the highest quality, without
// subsampling, takes 4.1 bytes a pixel: 6 at the picture limit (384 MiB)
// leaves room for any picture an encoder writes.
constexpr long long JPEG_MAX_FILE_BYTES = 6 * PICTURE_MAX_PIXELS;

std::string read_whole_jpeg(std::FILE* file) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) throw TracedError("fstat: " + std::string(std::strerror(errno)));
    if (status.st_size > JPEG_MAX_FILE_BYTES) {
        throw TracedError("JPEG file of " + std::to_string(status.st_size) + " bytes, beyond " +
                          std::to_string(JPEG_MAX_FILE_BYTES));
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::rewind(file);
    // Shorter when the file was cut meanwhile; what it grew by is not read.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    if (std::ferror(file)) throw TracedError("reading JPEG: " + std::string(std::strerror(errno)));
    return bytes;
}

// The bytes of a JPEG from `at` on, walked as the decoder walks them.
struct JpegCursor {
    const unsigned char* at;
    const unsigned char* end;
};

constexpr int JPEG_END = -1;

// The next marker: bytes other than 0xFF, 0xFF fill and stuffed 0xFF 0x00
// are passed over; JPEG_END at the end of the bytes.
int next_jpeg_marker(JpegCursor& cursor) {
    for (;;) {
        cursor.at = std::find(cursor.at, cursor.end, 0xFF);
        while (cursor.at != cursor.end && *cursor.at == 0xFF) ++cursor.at;
        if (cursor.at == cursor.end) return JPEG_END;
        const int marker = *cursor.at++;
        if (marker != 0) return marker;
    }
}

// The size in the first frame header, the scans up to the end of the image
// and the bytes of their entropy-coded data, walking the markers through it;
// segments are skipped by their length. Counting stops once the scans pass
// the bound.
std::optional<PictureHeader> read_jpeg_header(const std::string& bytes) {
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    JpegCursor cursor{start + 2, start + bytes.size()};
    std::optional<PictureHeader> header;
    for (;;) {
        const unsigned char* from = cursor.at;
        const int marker = next_jpeg_marker(cursor);
        if (header) header->coded_bytes += cursor.at - from - (marker == JPEG_END ? 0 : 2);
        if (marker == JPEG_END || marker == 0xD9) return header;
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {  // no length follows
            if (!header && marker == 0xD8) return std::nullopt;
            continue;
        }
        if (!header && marker == 0xDA) return std::nullopt;  // a scan before any frame
        if (cursor.end - cursor.at < 2) return header;
        const long long length = big_endian(cursor.at, 2);
        if (length < 2) return header;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !header) {
            if (length < 7 || cursor.end - cursor.at < 7) return std::nullopt;
            header = PictureHeader{.format = PictureFormat::jpeg,
                                   .width = big_endian(cursor.at + 5, 2),
                                   .height = big_endian(cursor.at + 3, 2),
                                   .arithmetic = marker >= 0xC9};
        }
        if (marker == 0xDA && ++header->scans > JPEG_MAX_SCANS) return header;
        if (cursor.end - cursor.at < length) return header;
        cursor.at += length;
    }
}

// The format and size the file's header claims (a PNG's IHDR, a JPEG's frame
// header), read without decoding; none for any other file.
std::optional<PictureHeader> read_picture_header(PictureReading& reading) {
    static constexpr unsigned char PNG_START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    unsigned char* b = reading.png_start;
    std::FILE* file = reading.file.get();
    if (!read_exact(file, b, 2)) return std::nullopt;
    if (b[0] == 0xFF && b[1] == 0xD8) {
        reading.jpeg = read_whole_jpeg(file);
        return read_jpeg_header(reading.jpeg);
    }
    if (!read_exact(file, b + 2, 31) || !std::equal(std::begin(PNG_START), std::end(PNG_START), b)) {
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

constexpr int PNG_PALETTE = 3;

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

// A PNG is decoded with libpng's progressive reader, fed until the last row
// IHDR declares: it inflates nothing past that row, where the whole-picture
// reader inflates every byte left, at up to a thousand to one. That bounds
// the work by the declared size; a bound on the data alone would not, as a
// large picture may hold a large surplus. A palette picture comes out as its
// indices and palette, every other one as RGBA with 8 bits a channel.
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

// The palette with its alphas; an index past its end is opaque black, as
// libpng makes it when it expands one.
void set_palette(png_structp png, png_infop info, SDL_Surface* surface) {
    png_colorp colours = nullptr;
    int count = 0;
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    png_get_PLTE(png, info, &colours, &count);
    png_get_tRNS(png, info, &alphas, &alpha_count, nullptr);
    SDL_Color palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = i < count ? SDL_Color{colours[i].red, colours[i].green, colours[i].blue, 255}
                               : SDL_Color{0, 0, 0, 255};
        if (i < alpha_count) palette[i].a = alphas[i];
    }
    if (SDL_SetPaletteColors(surface->format->palette, palette, 0, 256) != 0) png_error(png, SDL_GetError());
}

void png_info_read(png_structp png, png_infop info) {
    PngDecode& decode = *png_decode_of(png);
    const bool palette = decode.header->colour_type == PNG_PALETTE;
    if (palette) {
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_read_update_info(png, info);
    // The rows are laid out by our header: libpng's must be the same.
    if (png_get_image_width(png, info) != decode.header->width ||
        png_get_image_height(png, info) != decode.header->height) {
        png_error(png, "PNG header differs from the one checked");
    }
    if (png_get_channels(png, info) != (palette ? 1 : 4) || png_get_bit_depth(png, info) != 8) {
        png_error(png, "PNG not made RGBA or 8-bit indices");
    }
    decode.surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(decode.header->width),
                                                    static_cast<int>(decode.header->height), palette ? 8 : 32,
                                                    palette ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_RGBA32);
    if (!decode.surface) png_error(png, SDL_GetError());
    if (palette) set_palette(png, info, decode.surface);
}

void png_row_read(png_structp png, png_bytep row, png_uint_32 row_number, int pass_number) {
    PngDecode& decode = *png_decode_of(png);
    const PngPass pass = png_passes(*decode.header)[pass_number];
    const long long width = pass_extent(decode.header->width, pass.x, pass.dx);
    const long long y = pass.y + static_cast<long long>(row_number) * pass.dy;
    if (y >= decode.header->height) png_error(png, "PNG row beyond the picture");
    const int size = decode.surface->format->BytesPerPixel;
    auto* out = static_cast<unsigned char*>(decode.surface->pixels) + y * decode.surface->pitch;
    if (pass.dx == 1) {
        std::memcpy(out, row, width * size);
    } else {
        for (long long i = 0; i < width; ++i) std::memcpy(out + (pass.x + i * pass.dx) * size, row + i * size, size);
    }
    --decode.rows_left;
}

// libpng reports a failure by longjmp back here: nothing in this frame has a
// destructor.
bool png_feed(png_structp png, png_infop info, unsigned char* bytes, std::size_t count) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_process_data(png, info, bytes, count);
    return true;
}

// What the chunk walk does with a chunk: libpng reads any chunk but image
// data only once it holds it whole, so only those that make the picture go
// to it, and only at the lengths PNG allows them; everything else (text,
// colour profiles, metadata, whatever their size) is passed over unread.
enum class ChunkUse { image_data, feed, skip, end };

ChunkUse chunk_use(const unsigned char* type, long long length) {
    const auto is = [&](const char* name) { return std::equal(type, type + 4, name); };
    if (is("IDAT")) return ChunkUse::image_data;
    if (is("IEND")) return ChunkUse::end;
    if (is("tRNS")) return length <= 256 ? ChunkUse::feed : ChunkUse::skip;  // libpng ignores a longer one
    const bool critical = (type[0] & 0x20) == 0;
    if (!critical) return ChunkUse::skip;
    // The palette, a stray IHDR or a critical chunk libpng refuses.
    if (length > 3 * 256) {
        throw TracedError("damaged PNG: " + std::string(type, type + 4) + " chunk of " + std::to_string(length) +
                          " bytes");
    }
    return ChunkUse::feed;
}

// A short skip is read through: a seek drops the stream's buffer.
void skip_bytes(std::FILE* file, long long count) {
    unsigned char scratch[4096];
    if (count <= static_cast<long long>(sizeof scratch)) {
        (void)std::fread(scratch, 1, count, file);  // short at the end of the file, where the walk ends
    } else if (std::fseek(file, static_cast<long>(count), SEEK_CUR) != 0) {
        throw TracedError("fseek: " + std::string(std::strerror(errno)));
    }
}

// libpng's reader and the picture it fills, freed however decoding ends.
struct PngReader {
    PngDecode decode;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        png_destroy_read_struct(&png, &info, nullptr);
        SDL_FreeSurface(decode.surface);
    }
};

Picture decode_png(PictureReading& reading) {
    const PictureHeader& header = reading.header;
    std::FILE* file = reading.file.get();
    // Reading is bounded too. Deflate at its worst (stored blocks) adds 5
    // bytes in 65535, an encoder flushing every row a few bytes a row: image
    // data beyond twice its inflated size and a MiB comes from no encoder.
    const long long image_data_bound = 2 * png_image_data_size(header) + (1 << 20);

    PngReader reader{.decode = {.header = &header, .rows_left = png_row_count(header)}};
    PngDecode& decode = reader.decode;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, png_failed, png_warned);
    reader.info = reader.png ? png_create_info_struct(reader.png) : nullptr;
    if (!reader.info) throw TracedError("png_create_read_struct failed");
    png_set_progressive_read_fn(reader.png, nullptr, png_info_read, png_row_read, nullptr);
    bool fed = png_feed(reader.png, reader.info, reading.png_start, sizeof reading.png_start);
    // Walked to IEND, after the last row too, for the length of the image
    // data; what follows the last row is never decoded.
    long long image_data = 0;
    unsigned char chunk[8];
    while (read_exact(file, chunk, sizeof chunk)) {
        const long long length = big_endian(chunk, 4);
        if (length > 0x7FFFFFFF) throw TracedError("damaged PNG chunk length");
        const ChunkUse use = chunk_use(chunk + 4, length);
        if (use == ChunkUse::end) break;
        if (use == ChunkUse::image_data && (image_data += length) > image_data_bound) {
            throw TracedError("PNG image data far beyond its size: over " + std::to_string(image_data) +
                              " bytes for " + std::to_string(header.width) + "x" + std::to_string(header.height));
        }
        long long left = length + 4;  // the data and its CRC
        if (use != ChunkUse::skip && fed && decode.rows_left > 0) {
            fed = png_feed(reader.png, reader.info, chunk, sizeof chunk);
            unsigned char block[65536];
            while (fed && decode.rows_left > 0 && left > 0) {
                const std::size_t count = std::fread(block, 1, std::min<long long>(left, sizeof block), file);
                if (count == 0) break;
                left -= static_cast<long long>(count);
                fed = png_feed(reader.png, reader.info, block, count);
            }
        }
        skip_bytes(file, left);
    }
    if (!decode.surface || decode.rows_left > 0) {
        throw TracedError(*decode.error ? decode.error : "PNG image data ends before its last row");
    }
    return Picture(std::exchange(decode.surface, nullptr), SDL_FreeSurface);
}

Picture decode_jpeg(const PictureReading& reading) {
    SDL_RWops* source = SDL_RWFromConstMem(reading.jpeg.data(), static_cast<int>(reading.jpeg.size()));
    if (!source) throw TracedError(std::string("SDL_RWFromConstMem: ") + SDL_GetError());
    SDL_Surface* decoded = IMG_LoadJPG_RW(source);
    SDL_RWclose(source);
    return adopt_surface(decoded, "IMG_Load");
}

}  // namespace

PictureFile open_picture(const std::string& path) {
    auto reading = std::make_shared<PictureReading>();
    reading->file = open_file(path);
    std::optional<PictureHeader> header = read_picture_header(*reading);
    if (!header) throw TracedError("neither a PNG nor a JPEG file");
    if (!within_picture_limit(header->width, header->height)) {
        throw TracedError("picture too large: " + std::to_string(header->width) + "x" +
                          std::to_string(header->height));
    }
    if (header->width == 0 || header->height == 0) {
        throw TracedError("picture of no width or height: " + std::to_string(header->width) + "x" +
                          std::to_string(header->height));
    }
    if (header->format == PictureFormat::jpeg) {
        reading->file.reset();
        if (header->scans > jpeg_scan_limit(*header)) {
            throw TracedError("JPEG of more than " + std::to_string(jpeg_scan_limit(*header)) + " scans" +
                              (header->arithmetic ? " (arithmetic coding)" : ""));
        }
        if (header->coded_bytes > jpeg_coded_data_limit(*header)) {
            throw TracedError("JPEG of more coded data than " + std::to_string(jpeg_coded_data_limit(*header)) +
                              " bytes" + (header->arithmetic ? " (arithmetic coding)" : ""));
        }
    }
    reading->header = *header;
    return PictureFile{.width = header->width, .height = header->height, .reading = std::move(reading)};
}

Picture decode_picture(const PictureFile& file) {
    PictureReading& reading = *file.reading;
    // Decoded by the format the header was checked for, never by a guess.
    if (reading.header.format == PictureFormat::png) return decode_png(reading);
    return decode_jpeg(reading);
}

Picture decode_picture_file(const std::string& path) { return decode_picture(open_picture(path)); }
