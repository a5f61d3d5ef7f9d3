#include "assets/picture_decoding.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "picture_files.h"

namespace {

using namespace std::chrono_literals;

TEST(PictureDecoding, PictureLimitBoundsEachSideAndThePixelCount) {
    EXPECT_TRUE(within_picture_limit(16384, 4096));  // exactly 64 M pixels
    EXPECT_TRUE(within_picture_limit(1, 16384));
    EXPECT_FALSE(within_picture_limit(16385, 1));
    EXPECT_FALSE(within_picture_limit(1, 16385));
    EXPECT_FALSE(within_picture_limit(8192, 8193));
    EXPECT_FALSE(within_picture_limit(4294967295LL, 4294967295LL));  // the largest a PNG header holds
}

Picture as_argb(const Picture& picture) {
    return adopt_surface(SDL_ConvertSurfaceFormat(picture.get(), SDL_PIXELFORMAT_ARGB8888, 0), "convert");
}

class PngKinds : public ::testing::TestWithParam<PngKind> {};

// Every kind of PNG comes out with the colours and transparency SDL2_image
// gives it, interlaced ones too, at sizes where Adam7 leaves passes empty.
TEST_P(PngKinds, DecodeToTheColoursSdlImageGives) {
    TempFolder folder;
    for (PictureSize size : {PictureSize{13, 11}, PictureSize{1, 1}, PictureSize{5, 2}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string path = folder.file("kind.png");
        write_png(path, GetParam(), size.width, size.height);
        Picture ours = as_argb(decode_picture_file(path));
        Picture theirs = as_argb(adopt_surface(IMG_Load(path.c_str()), "IMG_Load"));
        ASSERT_EQ(ours->w, size.width);
        ASSERT_EQ(ours->h, size.height);
        int differing = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const Rgba a = pixel_at(ours.get(), x, y), b = pixel_at(theirs.get(), x, y);
                if (!near(a, b, 0) && differing++ < 3) ADD_FAILURE() << x << "," << y << ": " << a << " " << b;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngKinds,
    ::testing::Values(PngKind{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngKind{"grey4_interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false},
                      PngKind{"grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, true, false},
                      PngKind{"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
                      PngKind{"rgb8_key", PNG_COLOR_TYPE_RGB, 8, false, true},
                      PngKind{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngKind{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
                      PngKind{"palette4_interlaced_alphas", PNG_COLOR_TYPE_PALETTE, 4, true, true},
                      PngKind{"palette8_alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      PngKind{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngKind{"grey_alpha16_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
                      PngKind{"rgba8_interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false},
                      PngKind{"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// SDL2_image gives a grey PNG with a key colour made-up colours; the key
// becomes transparent and the rest stays grey.
TEST(PictureDecoding, GreyKeyColourIsTransparent) {
    TempFolder folder;
    const std::string path = folder.file("grey_key.png");
    write_png(path, {"grey8_key", PNG_COLOR_TYPE_GRAY, 8, false, true}, 13, 11);
    Picture p = as_argb(decode_picture_file(path));
    EXPECT_TRUE(near(pixel_at(p.get(), 0, 0), {3, 3, 3, 0}, 0)) << pixel_at(p.get(), 0, 0);  // the key
    EXPECT_TRUE(near(pixel_at(p.get(), 1, 0), {37, 37, 37, 255}, 0)) << pixel_at(p.get(), 1, 0);
}

// The construction the image-data fixtures rely on: the rows, then each
// repeated block inflating to one more MiB, under a valid checksum.
TEST(PictureDecoding, SurplusImageDataInflatesAMiBABlock) {
    const std::string rows = rgba_rows(16, 16, {10, 20, 30, 255});
    const std::string one = image_data_with_surplus(rows, 1), three = image_data_with_surplus(rows, 3);
    EXPECT_EQ(inflated_size(three), static_cast<long long>(rows.size()) + (3 << 20));
    EXPECT_LT(three.size() - one.size(), 2 * 1100u);  // about 1 KiB a MiB
}

// Work follows the picture's declared size, never the image data: data far
// beyond what the rows need is refused before it is inflated, and data past
// the last row within that bound is never inflated at all.
TEST(PictureDecoding, ImageDataIsReadOnlyAsFarAsTheRowsNeedIt) {
    struct Case {
        const char* name;
        PictureSize size;
        int surplus_mib;
        bool half_the_rows;
        const char* refusal;  // "" when it decodes
    };
    const Case cases[] = {
        // 2 MB of file inflating to 2 GB behind a 16x16 header.
        {"bomb", {16, 16}, 2000, false, "PNG image data far beyond its size: "},
        // 5 MB of data past the last row, within twice what 1024x512 needs.
        {"surplus", {1024, 512}, 5000, false, ""},
        {"no surplus", {1024, 512}, 0, false, ""},
        {"truncated", {64, 64}, 0, true, "PNG image data ends before its last row"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgba colour{200, 100, 50, 255};
        std::string rows = rgba_rows(c.size.width, c.size.height, colour);
        if (c.half_the_rows) rows.resize(rows.size() / 2);
        const std::string data = c.surplus_mib ? image_data_with_surplus(rows, c.surplus_mib) : zlib_stream(rows);
        const std::string path = folder.file(std::string(c.name) + ".png");
        write_rgba_png(path, c.size.width, c.size.height, data);
        const auto start = std::chrono::steady_clock::now();
        try {
            Picture p = decode_picture_file(path);
            EXPECT_EQ(*c.refusal, '\0') << "decoded";
            EXPECT_EQ(picture_size(p), c.size);
            EXPECT_TRUE(near(pixel_at(as_argb(p).get(), c.size.width - 1, c.size.height - 1), colour, 0));
        } catch (const TracedError& e) {
            EXPECT_NE(*c.refusal, '\0') << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with(c.refusal)) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // hang guard; inflating it all takes longer
    }
}

// Chunks nothing draws are passed over unread, however large or however far
// they inflate; a critical chunk is never passed over, and one of a length
// PNG gives none is refused before it is read.
TEST(PictureDecoding, OnlyTheChunksThatMakeThePictureAreRead) {
    struct Case {
        const char* name;
        std::string chunks;  // between IHDR and the image data
        const char* refusal;  // "" when it decodes
    };
    std::string unknown_critical;
    put_png_chunk(unknown_critical, "DRAW", std::string(16, 'x'));
    std::string long_palette;
    put_png_chunk(long_palette, "PLTE", std::string(40 << 20, 'x'));
    const Case cases[] = {
        {"a text of 40 MB", text_chunk(40 << 20), ""},
        // 2.3 MB of file inflating to 2.4 GB.
        {"300 compressed texts", compressed_text_chunks(300, 7900000), ""},
        {"an unknown critical chunk", unknown_critical, "DRAW: unhandled critical chunk"},
        {"a palette of 40 MB", long_palette, "damaged PNG: PLTE chunk of 41943040 bytes"},
    };
    TempFolder folder;
    const Rgba colour{200, 100, 50, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("chunks.png");
        write_rgba_png(path, 64, 64, zlib_stream(rgba_rows(64, 64, colour)), c.chunks);
        const auto start = std::chrono::steady_clock::now();
        try {
            Picture p = decode_picture_file(path);
            EXPECT_EQ(*c.refusal, '\0') << "decoded";
            EXPECT_EQ(picture_size(p), (PictureSize{64, 64}));
            EXPECT_TRUE(near(pixel_at(as_argb(p).get(), 63, 63), colour, 0));
        } catch (const TracedError& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // hang guard; reading them takes longer
    }
}

// Opening reads the header and gives the size to weigh before decoding;
// decoding goes on from the same open file or bytes, so that a file changed
// or removed in between is decoded as it was opened, or refused, never at
// another size.
TEST(PictureDecoding, AnOpenedFileIsDecodedAtTheSizeItDeclared) {
    TempFolder folder;
    const std::string png = folder.file("opened.png"), jpeg = folder.file("opened.jpg");
    const std::string other = folder.file("other.png");
    write_picture(png, PictureKind::png, 40, 30);
    write_picture(jpeg, PictureKind::jpeg, 40, 30);
    write_picture(other, PictureKind::png, 300, 20);
    for (const std::string& path : {png, jpeg}) {
        SCOPED_TRACE(path);
        for (bool removed : {false, true}) {
            const PictureFile opened = open_picture(path);
            EXPECT_EQ(opened.width, 40);
            EXPECT_EQ(opened.height, 30);
            const std::string bytes = read_text(path);
            if (removed) {
                fs::remove(path);
            } else {
                std::ofstream(path, std::ios::binary | std::ios::in) << read_text(other);  // in place
            }
            try {
                EXPECT_EQ(picture_size(decode_picture(opened)), (PictureSize{40, 30}));
            } catch (const TracedError& e) {
                EXPECT_FALSE(removed) << e.what();
            }
            write_text(path, bytes);
        }
    }
}

// As many scans as an encoder writes, and up to a hundred, decode; one more
// is refused before the decoder sees it, whichever coding the scans have
// and whatever their data holds: a noisy picture's scans are full of
// stuffed 0xFF 0x00 bytes, which are no markers.
TEST(PictureDecoding, JpegScansAreBounded) {
    struct Style {
        const char* name;
        JpegStyle style;
        const char* refusal;
    };
    const Style styles[] = {
        {"one colour", {}, "JPEG of more than 100 scans"},
        {"noisy", {.noisy = true}, "JPEG of more than 100 scans"},
        {"arithmetic", {.arithmetic = true}, "JPEG of more than 100 scans (arithmetic coding)"},
    };
    const Rgba colour{30, 160, 90, 255};
    TempFolder folder;
    for (const Style& s : styles) {
        const std::string written = progressive_jpeg(64, 48, colour, s.style);
        if (s.style.noisy) {
            ASSERT_NE(written.find(std::string("\xFF\x00", 2)), std::string::npos);
        }
        for (int scans : {0, 100, 101, 300}) {
            const std::string bytes = scans ? with_scans(written, scans) : written;
            std::optional<JpegScans> read = read_jpeg_scans(bytes);
            ASSERT_TRUE(read);
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(read->scans) + " scans");
            EXPECT_TRUE(read->progressive);
            EXPECT_EQ(read->scans, scans ? scans : 10);  // libjpeg's progression for colour
            const std::string path = folder.file("scans.jpg");
            write_text(path, bytes);
            ASSERT_TRUE(adopt_surface(IMG_Load(path.c_str()), "IMG_Load"));  // a picture all the same
            try {
                Picture p = decode_picture_file(path);
                EXPECT_LE(read->scans, 100);
                const Rgba corner = pixel_at(as_argb(p).get(), 63, 47);
                EXPECT_TRUE(s.style.noisy || near(corner, colour, 4)) << corner;
            } catch (const TracedError& e) {
                EXPECT_GT(read->scans, 100);
                EXPECT_STREQ(e.what(), s.refusal);
            }
        }
    }
}

// A JPEG is read whole before its markers are walked, so a file larger than
// any picture's is refused before a byte of it is kept.
TEST(PictureDecoding, AJpegIsReadOnlyWithinTheLargestAPictureTakes) {
    TempFolder folder;
    const std::string path = folder.file("long.jpg");
    for (const long long length : {6 * PICTURE_MAX_PIXELS, 6 * PICTURE_MAX_PIXELS + 1}) {
        write_text(path, progressive_jpeg(64, 48, {30, 160, 90, 255}));
        fs::resize_file(path, length);  // a sparse run of zeros after the end of the image
        std::string refusal;
        {
            MemoryCap cap(length == 6 * PICTURE_MAX_PIXELS ? 1ul << 30 : 64ul << 20);
            try {
                open_picture(path);
            } catch (const TracedError& e) {
                refusal = e.what();
            }
        }
        EXPECT_EQ(refusal, length == 6 * PICTURE_MAX_PIXELS ? "" : "JPEG file of 402653185 bytes, beyond 402653184")
            << length;
    }
}

// A scan costs a pass over the whole picture: the larger the frame, the
// fewer scans, twenty at the picture limit, and four times fewer for
// arithmetic coding, whose passes cost four times as much. The frame header
// is made to claim the size; the refusal comes before any decoding.
TEST(PictureDecoding, LargeJpegsHaveFewerScans) {
    struct Case {
        PictureSize claimed;
        bool arithmetic;
        int scans;
        const char* refusal;
    };
    const Case cases[] = {
        {{16384, 4096}, false, 21, "JPEG of more than 20 scans"},
        {{8192, 4096}, false, 41, "JPEG of more than 40 scans"},
        {{4096, 4096}, false, 81, "JPEG of more than 80 scans"},
        {{2000, 2000}, false, 101, "JPEG of more than 100 scans"},
        {{16384, 4096}, true, 10, "JPEG of more than 5 scans (arithmetic coding)"},
        {{8192, 4096}, true, 11, "JPEG of more than 10 scans (arithmetic coding)"},
        {{4096, 4096}, true, 21, "JPEG of more than 20 scans (arithmetic coding)"},
        {{2000, 2000}, true, 84, "JPEG of more than 83 scans (arithmetic coding)"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string bytes =
            with_scans(progressive_jpeg(64, 48, {30, 160, 90, 255}, {.arithmetic = c.arithmetic}), c.scans);
        const std::size_t frame = bytes.find(c.arithmetic ? "\xFF\xCA" : "\xFF\xC2");
        ASSERT_NE(frame, std::string::npos);
        put_big_endian(bytes, frame + 5, c.claimed.height, 2);
        put_big_endian(bytes, frame + 7, c.claimed.width, 2);
        const std::string path = folder.file("large.jpg");
        write_text(path, bytes);
        std::string refusal;
        try {
            decode_picture_file(path);
        } catch (const TracedError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal);
    }
}

// Decoding costs a pass over the picture per scan and about 30 ns a byte of
// Huffman-coded data, five times that for arithmetic coding. What an encoder
// writes for a photograph, at a camera's size and at the picture limit,
// decodes; noise whose coded data would take seconds is refused before the
// decoder sees it, though its scans are within their bound.
TEST(PictureDecoding, JpegCodedDataIsBounded) {
    struct Case {
        const char* name;
        PictureSize size;
        JpegStyle style;
        int scans;  // as written when none
        const char* refusal;
    };
    const Case cases[] = {
        {"camera photograph", {8000, 6000}, {.photo = true}, 0, ""},
        {"camera photograph, baseline", {8000, 6000}, {.photo = true, .baseline = true, .quality = 90}, 0, ""},
        {"photograph at the limit", {16384, 4096}, {.photo = true}, 0, ""},
        {"photograph at the limit, baseline", {16384, 4096}, {.photo = true, .baseline = true}, 0, ""},
        {"arithmetic photograph", {4000, 3000}, {.arithmetic = true, .photo = true}, 0, ""},
        {"noise, last scan repeated", {16384, 4096}, {.noisy = true}, 20,
         "JPEG of more coded data than 22369622 bytes"},
        {"arithmetic noise", {16384, 4096}, {.noisy = true, .arithmetic = true}, 5,
         "JPEG of more coded data than 11184810 bytes (arithmetic coding)"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = progressive_jpeg(c.size.width, c.size.height, {}, c.style);
        if (c.scans) bytes = with_scans(bytes, c.scans);
        if (c.style.photo) {  // as large as a camera's file of such a picture
            const double per_pixel = static_cast<double>(bytes.size()) / c.size.width / c.size.height;
            EXPECT_TRUE(per_pixel > 0.2 && per_pixel < 0.6) << per_pixel;
        }
        const std::string path = folder.file("coded.jpg");
        write_text(path, bytes);
        std::string refusal;
        try {
            EXPECT_EQ(picture_size(decode_picture_file(path)), c.size);
        } catch (const TracedError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal);
    }
}

// A file rewritten in place over and over while it is decoded, between a
// picture and another of another size: each decode gives a picture of one
// of their sizes (a PNG as it is) or a refusal, never one's rows in the
// other's size, nor a size the limit refuses.
TEST(PictureDecoding, AFileRewrittenWhileReadIsDecodedAsOneOfItsVersions) {
    struct Version {
        std::string bytes;
        PictureSize size;
        Rgba colour;
    };
    struct Case {
        const char* name;
        Version small, large;  // `large` beyond the limit when its size is none
        // A PNG read across a rewrite fails its checksums or its filter
        // bytes; a JPEG's scans may mix the two, at the size it was checked at.
        bool colour_held;
    };
    // 64 KiB of text in front of the image data, so that the rows are read
    // in a later block than the header; the colours make a row of one
    // version read with the other's width a damaged row.
    const Rgba blue{40, 60, 220, 255}, red{200, 30, 30, 255};
    const auto png = [&](int width, Rgba colour) {
        return Version{rgba_png(width, 64, zlib_stream(rgba_rows(width, 64, colour)), text_chunk(64 << 10)),
                       {width, 64}, colour};
    };
    std::string wide = progressive_jpeg(64, 48, red);
    const std::size_t frame = wide.find("\xFF\xC2");
    put_big_endian(wide, frame + 7, 16400, 2);  // decodes as a grey 16400x48
    const Case cases[] = {
        {"PNG", png(64, blue), png(1024, red), true},
        {"JPEG", {progressive_jpeg(64, 48, blue), {64, 48}, blue}, {wide, {}, red}, false},
    };
    TempFolder folder;
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t length = std::max(c.small.bytes.size(), c.large.bytes.size());
        c.small.bytes.resize(length, '\0');  // past the end of either format
        c.large.bytes.resize(length, '\0');
        const std::string path = folder.file("rewritten");
        write_text(path, c.small.bytes);
        std::atomic<bool> done = false;
        std::thread writer([&] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            for (int i = 0; !done; ++i) {
                const std::string& bytes = i % 2 ? c.large.bytes : c.small.bytes;
                EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
            }
            ::close(fd);
        });
        int decoded = 0;
        std::string wrong;  // the first picture that is neither version
        for (int i = 0; i < 300 && wrong.empty(); ++i) {
            try {
                Picture p = decode_picture_file(path);
                ++decoded;
                const PictureSize size = picture_size(p);
                const Version& version = size == c.small.size ? c.small : c.large;
                const Rgba corner = pixel_at(as_argb(p).get(), size.width - 1, size.height - 1);
                if (!within_picture_limit(size.width, size.height) || size != version.size ||
                    (c.colour_held && !near(corner, version.colour, 4))) {
                    std::ostringstream out;
                    out << size.width << "x" << size.height << " " << corner;
                    wrong = out.str();
                }
            } catch (const TracedError&) {
            }
        }
        done = true;
        writer.join();
        EXPECT_EQ(wrong, "");
        EXPECT_GT(decoded, 0);
    }
}

}  // namespace
