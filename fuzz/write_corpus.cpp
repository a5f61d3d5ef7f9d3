// Writes the stored corpus of the fuzz targets (fuzz/corpus/<target>/) from
// the tests' own fixtures: ordinary files as seeds, and each hostile shape
// the readers were once taken in by, at the smallest size that still shows
// it. Run by hand after a change to what it writes; the replay in ctest
// reads the files it leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "assets/picture_files.h"
#include "state/settings.h"
#include "support/colliding_keys.h"
#include "support/files.h"
#include "support/pictures.h"

namespace {

const fs::path CORPUS = FUZZ_CORPUS_DIR;

void store(const std::string& target, const std::string& name, const std::string& bytes) {
    ASSERT_FALSE(bytes.empty()) << name;
    ASSERT_LE(bytes.size(), 1u << 20) << name << ": libFuzzer cuts longer inputs";
    fs::create_directories(CORPUS / target);
    write_text(CORPUS / target / name, bytes);
}

std::string png_of_size(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1A\n", 8), ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    put_png_chunk(png, "IHDR", ihdr);
    put_png_chunk(png, "IEND", "");
    return png;
}

// A file a fixture writes to a path, as bytes.
std::string written(const std::function<void(const std::string&)>& write) {
    TempFolder folder;
    const std::string path = folder.file("picture");
    write(path);
    return read_text(path);
}

TEST(FuzzCorpus, Pictures) {
    const Rgba colour{200, 100, 50, 255};
    const std::string rows16 = rgba_rows(16, 16, colour);
    const std::string plain16 = rgba_png(16, 16, zlib_stream(rows16));

    store("picture", "png_rgba8", plain16);
    store("picture", "png_sdl", written([](const std::string& p) { write_picture(p, PictureKind::png); }));
    store("picture", "jpeg_sdl", written([](const std::string& p) { write_picture(p, PictureKind::jpeg); }));
    const PngKind kinds[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, true, false},
        {"rgb8_key", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"rgba16_interlaced", PNG_COLOR_TYPE_RGBA, 16, true, false},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette4_interlaced_alphas", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"palette8_alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    };
    for (const PngKind& kind : kinds) {
        store("picture", std::string("png_") + kind.name,
              written([&](const std::string& p) { write_png(p, kind, 13, 11); }));
    }

    // Sizes a header claims: none, or beyond the limit.
    store("picture", "png_zero_width", png_of_size(0, 16));
    store("picture", "png_zero_height", png_of_size(16, 0));
    PictureFolder hostile;
    for (const auto& [name, kind] : {std::pair{"png_30000", Hostile::png_30000}, {"png_9000", Hostile::png_9000},
                                     {"jpeg_30000", Hostile::jpeg_30000},
                                     {"jpeg_decoy_30000", Hostile::jpeg_decoy_30000},
                                     {"gif_30000", Hostile::gif_30000}}) {
        store("picture", name, read_text(hostile.hostile(name, kind)));
    }

    // Chunks and image data beyond what the picture needs.
    store("picture", "png_large_text_chunk", rgba_png(16, 16, zlib_stream(rows16), text_chunk(1'000'000)));
    store("picture", "png_many_ztxt", rgba_png(16, 16, zlib_stream(rows16), compressed_text_chunks(300, 2 << 20)));
    store("picture", "png_idat_bomb", rgba_png(16, 16, image_data_with_surplus(rows16, 500)));
    store("picture", "png_data_past_rows",
          rgba_png(256, 256, image_data_with_surplus(rgba_rows(256, 256, colour), 600)));
    std::string truncated = rows16;
    truncated.resize(truncated.size() / 2);
    store("picture", "png_data_before_last_row", rgba_png(16, 16, zlib_stream(truncated)));

    // Progressive JPEGs: as written, and with far more scans than written.
    const std::string progressive = progressive_jpeg(64, 48, colour);
    const std::string noisy = progressive_jpeg(64, 48, colour, {.noisy = true});
    const std::string arithmetic = progressive_jpeg(64, 48, colour, {.noisy = true, .arithmetic = true});
    ASSERT_NE(noisy.find(std::string("\xFF\x00", 2)), std::string::npos) << "no stuffed bytes";
    store("picture", "jpeg_progressive", progressive);
    store("picture", "jpeg_arithmetic_progressive", arithmetic);
    store("picture", "jpeg_many_scans", with_scans(progressive, 300));
    store("picture", "jpeg_many_scans_behind_stuffed_bytes", with_scans(noisy, 300));
    store("picture", "jpeg_arithmetic_many_scans", with_scans(arithmetic, 300));
}

TEST(FuzzCorpus, Settings) {
    store("settings", "defaults", dump_json(default_settings()));
    store("settings", "values",
          R"({"mouth_images": ["a.png", "\u3042.png"], "volume": "12", "scale": 1e-05, "blink": true,)"
          R"( "threshold": -3.5, "names": {"x": null, "y": [1, 2.0, "3"]}, "extra": 18446744073709551615})");
    store("settings", "nested_509", deeply_nested(509));
    store("settings", "wide_object", wide_object(60'000));

    store("settings", "keys_of_one_hash", colliding_keys_object(100));  // 10,000 keys
}

}  // namespace
