#include "preview/pictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "assets/picture_files.h"
#include "logging/log.h"
#include "picture_fixtures.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PictureLoading : public testing::Test {
protected:
    void SetUp() override {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    }
    FixtureDir dir;
};

TEST_F(PictureLoading, PngKeepsAlphaAndJpegIsOpaque) {
    Picture half = solid_picture({4, 4}, {255, 0, 0, 128});
    Picture png = load_picture(dir.png("half.png", half));
    EXPECT_EQ(png->format->format, PICTURE_FORMAT);
    EXPECT_TRUE(near(pixel_at(png.get(), 1, 1), {255, 0, 0, 128}, 1));
    SDL_BlendMode mode;
    SDL_GetSurfaceBlendMode(png.get(), &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

    Picture jpeg = load_picture(dir.jpeg("blue.jpg", {8, 8}, {0, 0, 255}));
    EXPECT_EQ(jpeg->format->format, PICTURE_FORMAT);
    EXPECT_TRUE(near(pixel_at(jpeg.get(), 4, 4), {0, 0, 255, 255}, 4)) << pixel_at(jpeg.get(), 4, 4);
}

// A progressive JPEG as an encoder writes it is drawn like any other.
TEST_F(PictureLoading, DrawsAProgressiveJpeg) {
    const std::string path = dir.file("progressive.jpg");
    const std::string jpeg = progressive_jpeg(64, 48, {30, 160, 90, 255});
    std::optional<JpegScans> read = read_jpeg_scans(jpeg);
    ASSERT_TRUE(read && read->progressive && read->scans > 1);
    write_text(path, jpeg);
    Picture drawn = load_picture(path);
    EXPECT_EQ(size_of(drawn), (Size{64, 48}));
    EXPECT_TRUE(near(pixel_at(drawn.get(), 40, 30), {30, 160, 90, 255}, 4)) << pixel_at(drawn.get(), 40, 30);
}

TEST_F(PictureLoading, ReloadCapsTallPicturesByTheirRule) {
    SharedSettings frame;
    frame.character_path = dir.jpeg("character.jpg", {400, 531}, {10, 20, 30});
    frame.blink_path = dir.png("blink.png", {1, 1000}, {1, 2, 3});
    frame.mouth_images = {{.path = dir.png("mouth.png", {200, 2000}, {200, 0, 0})}};
    frame.vowel_paths[index_of(VowelKey::a)] = dir.png("part.png", {100, 700}, {0, 200, 0});
    frame.full_vowel_paths[index_of(VowelKey::a)] = dir.png("full_a.png", {600, 531}, {0, 0, 200});
    frame.full_vowel_paths[index_of(VowelKey::i)] = dir.png("full_i.png", {1, 2000}, {0, 0, 200});
    frame.full_blink_vowel_paths[index_of(VowelKey::closed)] = dir.png("blink_full.png", {1000, 2000}, {9, 9, 9});

    PictureSlots slots;
    reload_pictures(slots, frame);

    EXPECT_EQ(size_of(slots.character), (Size{376, 499}));
    EXPECT_EQ(size_of(slots.loaded_blink_character), (Size{1, 500}));
    ASSERT_EQ(slots.loaded_mouth_images.size(), 1u);
    EXPECT_EQ(size_of(slots.loaded_mouth_images[0]), (Size{200, 2000}));
    EXPECT_EQ(size_of(slots.loaded_vowel_images[index_of(VowelKey::a)]), (Size{100, 700}));
    EXPECT_EQ(size_of(slots.loaded_full_vowel_images[index_of(VowelKey::a)]), (Size{564, 500}));
    EXPECT_EQ(size_of(slots.loaded_full_vowel_images[index_of(VowelKey::i)]), (Size{1, 500}));
    EXPECT_EQ(size_of(slots.loaded_full_blink_vowel_images[index_of(VowelKey::closed)]), (Size{250, 500}));
    EXPECT_TRUE(near(pixel_at(slots.character.get(), 188, 250), {10, 20, 30}, 4));
    EXPECT_TRUE(any_blink_picture(slots));
}

TEST_F(PictureLoading, AFailingPictureIsLoggedAndLeavesOnlyItsSlotEmpty) {
    const std::string missing = (dir.path() / "missing.png").string();
    const std::string not_a_picture = dir.path() / "notes.png";
    std::ofstream(not_a_picture) << "not a picture";

    SharedSettings frame;
    frame.character_path = (dir.path() / "no-character.png").string();
    frame.mouth_images = {{.path = dir.png("m1.png", {20, 10}, {255, 0, 0})},
                          {.path = missing},
                          {.path = dir.png("m3.png", {20, 10}, {0, 255, 0})},
                          {.path = ""}};
    frame.blink_path = not_a_picture;
    frame.vowel_paths[index_of(VowelKey::o)] = missing;
    frame.full_vowel_paths[index_of(VowelKey::e)] = missing;
    frame.full_blink_vowel_paths[index_of(VowelKey::u)] = missing;

    PictureSlots slots;
    slots.character = solid_picture({5, 5}, {});  // a reload drops what was there
    reload_pictures(slots, frame);

    EXPECT_FALSE(slots.character);
    ASSERT_EQ(slots.loaded_mouth_images.size(), 4u);
    EXPECT_TRUE(slots.loaded_mouth_images[0]);
    EXPECT_FALSE(slots.loaded_mouth_images[1]);
    EXPECT_TRUE(slots.loaded_mouth_images[2]);
    EXPECT_FALSE(slots.loaded_mouth_images[3]);
    EXPECT_FALSE(slots.loaded_blink_character);
    EXPECT_FALSE(any_blink_picture(slots));

    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "キャラクター画像読み込み失敗"), 1);
    EXPECT_EQ(count_of(log, "口画像読み込み失敗: "), 2);  // the row, and inside 母音口画像…
    EXPECT_EQ(count_of(log, "| ERROR | 口画像読み込み失敗: "), 1);
    EXPECT_EQ(count_of(log, "瞬き画像読み込み失敗: "), 1);
    EXPECT_EQ(count_of(log, "母音口画像読み込み失敗: "), 1);
    EXPECT_EQ(count_of(log, "| ERROR | 完成母音画像読み込み失敗: "), 1);
    EXPECT_EQ(count_of(log, "目閉じ完成画像読み込み失敗: "), 1);
}

// Each slot takes its failure path for a header beyond the picture limit;
// the pictures beside it still load.
TEST_F(PictureLoading, HostileHeadersLeaveTheirSlotsEmptyWithoutDecoding) {
    MemoryCap cap;
    const std::string png = dir.hostile("huge.png", Hostile::png_30000);
    const std::string jpeg = dir.hostile("huge.jpg", Hostile::jpeg_decoy_30000);
    const std::string gif = dir.hostile("gif.png", Hostile::gif_30000);
    const std::string bytes = read_text(png);
    SharedSettings frame;
    frame.character_path = jpeg;
    frame.mouth_images = {{.path = png}, {.path = dir.png("m.png", {20, 10}, {255, 0, 0})}, {.path = gif}};
    frame.blink_path = png;
    frame.vowel_paths[index_of(VowelKey::a)] = png;
    frame.full_vowel_paths[index_of(VowelKey::i)] = jpeg;
    frame.full_blink_vowel_paths[index_of(VowelKey::closed)] = png;
    frame.full_blink_vowel_paths[index_of(VowelKey::o)] = dir.png("b.png", {30, 40}, {0, 0, 255});

    PictureSlots slots;
    reload_pictures(slots, frame);

    EXPECT_FALSE(slots.character);
    ASSERT_EQ(slots.loaded_mouth_images.size(), 3u);
    EXPECT_FALSE(slots.loaded_mouth_images[0]);
    EXPECT_EQ(size_of(slots.loaded_mouth_images[1]), (Size{20, 10}));
    EXPECT_FALSE(slots.loaded_mouth_images[2]);
    EXPECT_FALSE(slots.loaded_blink_character);
    EXPECT_FALSE(any_picture(slots.loaded_vowel_images));
    EXPECT_FALSE(any_picture(slots.loaded_full_vowel_images));
    EXPECT_FALSE(slots.loaded_full_blink_vowel_images[index_of(VowelKey::closed)]);
    EXPECT_EQ(size_of(slots.loaded_full_blink_vowel_images[index_of(VowelKey::o)]), (Size{30, 40}));

    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| ERROR | "), 7) << log;
    EXPECT_EQ(count_of(log, "picture too large: 30000x30000"), 6) << log;
    EXPECT_EQ(count_of(log, "neither a PNG nor a JPEG file"), 1) << log;
    EXPECT_EQ(read_text(png), bytes);
}

// Twelve mouth rows and the six vowel parts naming one 4096x4096 picture:
// one decode (64 MB) that every slot shares, where a copy per slot would
// take 1.1 GB, past both the reload's budget and the memory cap.
TEST_F(PictureLoading, SlotsNamingOneFileShareOneDecode) {
    const std::string large = dir.png("large.png", {4096, 4096}, {200, 30, 30});
    MemoryCap cap(600ul << 20);
    SharedSettings frame;
    frame.mouth_images.assign(12, {.path = large});
    frame.vowel_paths.fill(large);

    PictureSlots slots;
    reload_pictures(slots, frame);

    const Picture& first = slots.loaded_mouth_images[0];
    ASSERT_TRUE(first);
    EXPECT_EQ(size_of(first), (Size{4096, 4096}));
    for (const Picture& p : slots.loaded_mouth_images) EXPECT_EQ(p.get(), first.get());
    for (const Picture& p : slots.loaded_vowel_images) EXPECT_EQ(p.get(), first.get());
    EXPECT_EQ(read_text(dir.file("Talvenor.log")).find("ERROR"), std::string::npos);
}

// With a budget of 50 000 bytes of decoded pictures: the character (40 000)
// and the small mouth (800) fit, the 200x200 picture (160 000) does not and
// each slot naming it is missing with its own record, and the pictures after
// it still load, the ones naming files already decoded among them.
TEST_F(PictureLoading, ASlotPastTheReloadsBudgetIsMissingWithItsRecord) {
    const std::string character = dir.png("character.png", {100, 100}, {10, 20, 30});
    const std::string mouth = dir.png("mouth.png", {20, 10}, {255, 0, 0});
    const std::string large = dir.png("large.png", {200, 200}, {0, 255, 0});
    const std::string part = dir.png("part.png", {20, 10}, {0, 0, 255});
    SharedSettings frame;
    frame.character_path = character;
    frame.mouth_images = {{.path = mouth}, {.path = large}, {.path = mouth}, {.path = character}};
    frame.vowel_paths[index_of(VowelKey::a)] = large;
    frame.vowel_paths[index_of(VowelKey::i)] = part;

    PictureSlots slots;
    reload_pictures(slots, frame, 50'000);

    EXPECT_EQ(size_of(slots.character), (Size{100, 100}));
    ASSERT_EQ(slots.loaded_mouth_images.size(), 4u);
    EXPECT_TRUE(slots.loaded_mouth_images[0]);
    EXPECT_FALSE(slots.loaded_mouth_images[1]);
    EXPECT_EQ(slots.loaded_mouth_images[2].get(), slots.loaded_mouth_images[0].get());
    EXPECT_EQ(slots.loaded_mouth_images[3].get(), slots.character.get());
    EXPECT_FALSE(slots.loaded_vowel_images[index_of(VowelKey::a)]);
    EXPECT_EQ(size_of(slots.loaded_vowel_images[index_of(VowelKey::i)]), (Size{20, 10}));

    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| ERROR | "), 2) << log;
    // The folder in the paths is masked.
    EXPECT_EQ(count_of(log, "| ERROR | 口画像読み込み失敗: "), 1) << log;
    EXPECT_EQ(count_of(log, "| ERROR | 母音口画像読み込み失敗: "), 1) << log;
    EXPECT_EQ(count_of(log, "large.png"), 2) << log;
    EXPECT_EQ(count_of(log, "beyond the budget of one reload"), 2) << log;
}

// Only a regular file is opened, and a pipe never makes the loader wait.
TEST_F(PictureLoading, APipeIsRefusedAtOnce) {
    const std::string pipe = dir.file("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(load_picture(pipe), TracedError);
}

TEST_F(PictureLoading, EmptyPathsLoadNothingAndLogNothing) {
    SharedSettings frame;
    frame.mouth_images = {{}, {}};
    PictureSlots slots;
    reload_pictures(slots, frame);
    EXPECT_EQ(slots.loaded_mouth_images.size(), 2u);
    EXPECT_FALSE(slots.character);
    for (const Picture& p : slots.loaded_vowel_images) EXPECT_FALSE(p);
    EXPECT_EQ(read_text(dir.file("Talvenor.log")).find("ERROR"), std::string::npos);
}

TEST(ScaledPicture, ReusesAScalingOnlyForTheSameSourceAndSize) {
    Picture a = solid_picture({40, 20}, {255, 0, 0});
    Picture b = solid_picture({40, 20}, {0, 255, 0});
    ScaleCache cache;

    EXPECT_EQ(scaled_picture(cache, a, {40, 20}), a);  // its own size: no scaling
    Picture first = scaled_picture(cache, a, {20, 10});
    EXPECT_EQ(size_of(first), (Size{20, 10}));
    EXPECT_EQ(scaled_picture(cache, a, {20, 10}), first);

    Picture other = scaled_picture(cache, b, {20, 10});
    EXPECT_NE(other, first);
    EXPECT_TRUE(near(pixel_at(other.get(), 10, 5), {0, 255, 0}, 1));
    EXPECT_EQ(size_of(scaled_picture(cache, b, {1, 1})), (Size{1, 1}));
}

TEST(ScaledPicture, SmoothScalingBlendsNeighbours) {
    // Left half black, right half white: a smooth scaling has greys at the seam.
    Picture p = solid_picture({4, 1}, {0, 0, 0}, {2, 0, 2, 1}, {255, 255, 255});
    Picture big = scale_smooth(p, {16, 1});
    Rgba seam = pixel_at(big.get(), 8, 0);
    EXPECT_GT(seam.r, 20);
    EXPECT_LT(seam.r, 235);
}

TEST(ScaledPicture, AnImpossibleSizeThrows) {
    Picture p = solid_picture({10, 10}, {});
    EXPECT_THROW(scale_smooth(p, {1'000'000'000, 1'000'000'000}), TracedError);
}

}  // namespace
