#include "assets/picture_decoding.h"

#include <gtest/gtest.h>

#include <chrono>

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

// As many scans as an encoder writes, and up to a hundred, decode; one more
// is refused before the decoder sees it.
TEST(PictureDecoding, JpegScansAreBounded) {
    const Rgba colour{30, 160, 90, 255};
    const std::string written = progressive_jpeg(64, 48, colour);
    TempFolder folder;
    for (int scans : {0, 100, 101, 300}) {
        const std::string bytes = scans ? with_scans(written, scans) : written;
        std::optional<JpegScans> read = read_jpeg_scans(bytes);
        ASSERT_TRUE(read);
        SCOPED_TRACE(std::to_string(read->scans) + " scans");
        EXPECT_TRUE(read->progressive);
        EXPECT_EQ(read->scans, scans ? scans : 10);  // libjpeg's progression for colour
        const std::string path = folder.file("scans.jpg");
        write_text(path, bytes);
        ASSERT_TRUE(adopt_surface(IMG_Load(path.c_str()), "IMG_Load"));  // a picture all the same
        try {
            Picture p = decode_picture_file(path);
            EXPECT_LE(read->scans, 100);
            EXPECT_TRUE(near(pixel_at(as_argb(p).get(), 63, 47), colour, 4)) << pixel_at(as_argb(p).get(), 63, 47);
        } catch (const TracedError& e) {
            EXPECT_GT(read->scans, 100);
            EXPECT_STREQ(e.what(), "JPEG of more than 100 scans");
        }
    }
}

// A scan costs a pass over the whole picture: the larger the frame, the
// fewer scans, twenty at the picture limit. The frame header is made to
// claim the size; the refusal comes before any decoding.
TEST(PictureDecoding, LargeJpegsHaveFewerScans) {
    struct Case {
        PictureSize claimed;
        int scans;
        const char* refusal;
    };
    const Case cases[] = {
        {{16384, 4096}, 21, "JPEG of more than 20 scans"},
        {{8192, 4096}, 41, "JPEG of more than 40 scans"},
        {{4096, 4096}, 81, "JPEG of more than 80 scans"},
        {{2000, 2000}, 101, "JPEG of more than 100 scans"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string bytes = with_scans(progressive_jpeg(64, 48, {30, 160, 90, 255}), c.scans);
        const std::size_t frame = bytes.find("\xFF\xC2");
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

}  // namespace
