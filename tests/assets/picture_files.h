// Picture files for the decoder's tests, written byte by byte with libpng,
// zlib and libjpeg, and the plain ones of support/pictures.h.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pictures.h"
#include "support/test_log.h"

namespace fs = std::filesystem;

// For the decoder's own tests: every kind of PNG, image data that runs past
// the last row or ends before it, progressive JPEGs of many scans.

inline void put_u32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
}

inline void put_png_chunk(std::string& png, const char* type, const std::string& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    put_u32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A plain 8-bit RGBA PNG whose IDAT chunks (of 256 KiB) hold `image_data`,
// a zlib stream, after the chunks `before_data` holds whole.
inline std::string rgba_png(int width, int height, const std::string& image_data,
                            const std::string& before_data = "") {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    put_png_chunk(png, "IHDR", ihdr);
    png += before_data;
    for (std::size_t at = 0; at < image_data.size(); at += 256 << 10) {
        put_png_chunk(png, "IDAT", image_data.substr(at, 256 << 10));
    }
    put_png_chunk(png, "IEND", "");
    return png;
}

inline void write_rgba_png(const std::string& path, int width, int height, const std::string& image_data,
                           const std::string& before_data = "") {
    write_text(path, rgba_png(width, height, image_data, before_data));
}

// Deflates `in` into `out` with `flush`.
inline void deflate_into(z_stream& z, std::string& out, const std::string& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
}

// The rows of a one-colour RGBA picture as its image data holds them: a
// filter byte (none) and the pixels.
inline std::string rgba_rows(int width, int height, Rgba colour) {
    std::string row(1, '\0');
    for (int x = 0; x < width; ++x) {
        row += {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b),
                static_cast<char>(colour.a)};
    }
    std::string rows;
    for (int y = 0; y < height; ++y) rows += row;
    return rows;
}

// The image data of a one-colour RGBA picture, deflated a row at a time: a
// picture at the picture limit takes one row of memory and a file of a few
// hundred kB.
inline std::string one_colour_image_data(int width, int height, Rgba colour) {
    const std::string row = rgba_rows(width, 1, colour);
    z_stream z{};
    deflateInit(&z, 9);
    std::string stream;
    for (int y = 0; y < height; ++y) deflate_into(z, stream, row, y + 1 < height ? Z_NO_FLUSH : Z_FINISH);
    deflateEnd(&z);
    return stream;
}

// A zlib stream of `rows` followed by `surplus_mib` MiB of zeros: after a
// full flush each MiB is the same self-contained run of blocks (about 1 KiB),
// so a few MB of file inflate to GBs. The checksum covers all of it.
inline std::string image_data_with_surplus(const std::string& rows, int surplus_mib) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string head, mib, tail;
    deflate_into(z, head, rows, Z_FULL_FLUSH);
    const std::string zeros(1 << 20, '\0');
    deflate_into(z, mib, zeros, Z_FULL_FLUSH);
    deflate_into(z, tail, "", Z_FINISH);
    deflateEnd(&z);
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    const uLong zeros_adler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
    for (int i = 0; i < surplus_mib; ++i) adler = adler32_combine(adler, zeros_adler, zeros.size());
    tail.resize(tail.size() - 4);
    put_u32(tail, static_cast<std::uint32_t>(adler));
    std::string stream = head;
    for (int i = 0; i < surplus_mib; ++i) stream += mib;
    return stream + tail;
}

inline std::string zlib_stream(const std::string& data) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string stream;
    deflate_into(z, stream, data, Z_FINISH);
    deflateEnd(&z);
    return stream;
}

// Chunks the program never draws, as large as the format lets them be: one
// text chunk of `bytes`, or `count` compressed text chunks, each inflating to
// `inflated` bytes from about a thousandth of that.
inline std::string text_chunk(std::size_t bytes) {
    std::string chunk;
    put_png_chunk(chunk, "tEXt", std::string("Comment\0", 8) + std::string(bytes, 'a'));
    return chunk;
}

inline std::string compressed_text_chunks(int count, std::size_t inflated) {
    std::string one;
    put_png_chunk(one, "zTXt", std::string("Comment\0\0", 9) + zlib_stream(std::string(inflated, '\0')));
    std::string chunks;
    for (int i = 0; i < count; ++i) chunks += one;
    return chunks;
}

// What a zlib stream inflates to, counted without keeping it; -1 when it is
// damaged or ends early.
inline long long inflated_size(const std::string& stream) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        total += static_cast<long long>(buffer.size() - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? total : -1;
}

// A PNG of one of PNG's kinds, written by libpng: every channel and palette
// index varies across the picture, alpha and 16-bit low bytes too.
struct PngKind {
    const char* name;
    int colour_type;  // PNG_COLOR_TYPE_*
    int bit_depth;
    bool interlaced;
    bool transparency;  // a tRNS chunk: palette alphas, or one grey or RGB colour
};

inline void PrintTo(const PngKind& kind, std::ostream* os) { *os << kind.name; }

inline void write_png(const std::string& path, const PngKind& kind, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, kind.bit_depth, kind.colour_type,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int entries = kind.colour_type == PNG_COLOR_TYPE_PALETTE ? 1 << kind.bit_depth : 0;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int i = 0; i < entries; ++i) {
        palette.push_back({static_cast<png_byte>(i * 53), static_cast<png_byte>(255 - i * 17),
                           static_cast<png_byte>(i * 91)});
        alphas.push_back(static_cast<png_byte>(i * 40));
    }
    if (entries) png_set_PLTE(png, info, palette.data(), entries);
    png_color_16 key{};
    key.gray = 3;
    key.red = 3, key.green = 5, key.blue = 7;
    if (kind.transparency) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), &key);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const int max = (1 << kind.bit_depth) - 1;
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The key colour (3, 5, 7) comes up at every 11th pixel.
                const bool on_key = (x + y * width) % 11 == 0;
                int v = on_key ? 3 + 2 * c : (x * 37 + y * 71 + c * 113) % (max + 1);
                if (kind.bit_depth == 16) v = v * 256 + (x * 13 + c) % 256;
                if (kind.bit_depth < 8) {
                    const int bit = (x * kind.bit_depth) % 8;
                    row[x * kind.bit_depth / 8] |= static_cast<png_byte>(v << (8 - kind.bit_depth - bit));
                } else if (kind.bit_depth == 8) {
                    row[x * channels + c] = static_cast<png_byte>(v);
                } else {
                    row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
                    row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v);
                }
            }
        }
        rows.push_back(row);
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// libjpeg ends the process on an error unless told otherwise: a failure
// returns to the helper's setjmp, and warnings stay quiet.
struct QuietJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

inline void jpeg_failed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<QuietJpegErrors*>(cinfo->err)->failed, 1); }
inline void jpeg_quiet(j_common_ptr) {}

inline QuietJpegErrors* quiet_jpeg_errors(QuietJpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.output_message = jpeg_quiet;
    return &errors;
}

// How a test JPEG is written: noise in place of its one colour (its
// entropy-coded data then holds stuffed 0xFF 0x00 bytes), arithmetic coding
// in place of Huffman's; or like a photograph (smooth shading, fine detail
// and sensor noise about it), at an ordinary quality, and baseline (one scan)
// in place of progressive.
struct JpegStyle {
    bool noisy = false;
    bool arithmetic = false;
    bool photo = false;
    bool baseline = false;
    int quality = 95;
};

// A row of a photograph-like picture: `across` is its shading along the
// row, `noise` carried from row to row.
inline void photo_row(std::vector<JSAMPLE>& row, const std::vector<int>& across, int y, std::uint32_t& noise) {
    static const std::vector<int> detail = [] {
        std::vector<int> wave(64);
        for (int i = 0; i < 64; ++i) {
            wave[i] = static_cast<int>(25 * std::sin(i * M_PI / 32) + 12 * std::sin(i * M_PI / 2.5));
        }
        return wave;
    }();
    const int down = static_cast<int>(25 * std::cos(y / 205.0));
    for (std::size_t i = 0; i < row.size(); ++i) {
        noise = noise * 1103515245 + 12345;
        const int x = static_cast<int>(i / 3);
        const int grain = static_cast<int>((noise >> 24) % 21) - 10;
        const int value = across[i] + down + detail[(x + 2 * y + 7 * (i % 3)) & 63] + grain;
        row[i] = static_cast<JSAMPLE>(std::clamp(value, 0, 255));
    }
}

// A progressive JPEG of one colour as libjpeg's encoder writes it, its scans
// in memory, or another as `style` says.
inline std::string progressive_jpeg(int width, int height, Rgba colour, JpegStyle style = {}) {
    QuietJpegErrors errors;
    jpeg_compress_struct cinfo{};
    cinfo.err = &quiet_jpeg_errors(errors)->manager;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.failed)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        ADD_FAILURE() << "libjpeg failed to write";
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, style.quality, TRUE);
    if (!style.baseline) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = style.arithmetic;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {JSAMPLE(colour.r), JSAMPLE(colour.g), JSAMPLE(colour.b)});
    std::uint32_t noise = 12345;
    std::vector<int> across;
    if (style.photo) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) across.push_back(static_cast<int>(128 + 30 * std::sin(x / (310.0 + 40 * c))));
        }
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        if (style.noisy) {
            for (JSAMPLE& sample : row) sample = static_cast<JSAMPLE>((noise = noise * 1103515245 + 12345) >> 24);
        } else if (style.photo) {
            photo_row(row, across, static_cast<int>(cinfo.next_scanline), noise);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// The same JPEG with `scans` scans: its last scan (marker, header and
// entropy-coded data) repeated, as a hostile file does, or the scans after
// the first `scans` cut off.
inline std::string with_scans(const std::string& jpeg, int scans) {
    std::vector<std::size_t> starts;
    for (std::size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2)) {
        starts.push_back(at);
    }
    const std::size_t end = jpeg.size() - 2;  // the end-of-image marker
    EXPECT_EQ(jpeg.substr(end), "\xFF\xD9");
    if (starts.size() > static_cast<std::size_t>(scans)) return jpeg.substr(0, starts[scans]) + "\xFF\xD9";
    std::string repeated = jpeg.substr(0, end);
    const std::string last = jpeg.substr(starts.back(), end - starts.back());
    for (int i = static_cast<int>(starts.size()); i < scans; ++i) repeated += last;
    return repeated + "\xFF\xD9";
}

// What libjpeg itself reads in a JPEG: whether it is progressive and its
// scans; none when it cannot read the file.
struct JpegScans {
    bool progressive = false;
    int scans = 0;
};

inline std::optional<JpegScans> read_jpeg_scans(const std::string& jpeg) {
    QuietJpegErrors errors;
    jpeg_decompress_struct cinfo{};
    cinfo.err = &quiet_jpeg_errors(errors)->manager;
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.buffered_image = TRUE;
    jpeg_start_decompress(&cinfo);
    while (!jpeg_input_complete(&cinfo) && jpeg_consume_input(&cinfo) != JPEG_SUSPENDED) {
    }
    JpegScans found{cinfo.progressive_mode != 0, cinfo.input_scan_number};
    jpeg_destroy_decompress(&cinfo);
    return found;
}
