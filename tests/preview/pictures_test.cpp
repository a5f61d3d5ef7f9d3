#include "preview/pictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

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

// The budget is a sum of decoded bytes (four a pixel) over the different
// files of one reload, each counted once however many slots name it.
TEST_F(PictureLoading, TheBudgetSumsTheBytesOfDifferentFiles) {
    struct Case {
        const char* name;
        long long budget;
        std::vector<std::pair<const char*, Size>> mouths;  // file name and size, in slot order
        std::vector<bool> loaded;
    };
    const Case cases[] = {
        {"three files of 40 000 bytes in 100 000: the third is past the sum",
         100'000,
         {{"a.png", {100, 100}}, {"b.png", {100, 100}}, {"c.png", {100, 100}}},
         {true, true, false}},
        {"one file named twice counts once",
         80'000,
         {{"a.png", {100, 100}}, {"a.png", {100, 100}}, {"b.png", {100, 100}}},
         {true, true, true}},
        {"a picture of exactly the budget fits", 40'000, {{"a.png", {100, 100}}}, {true}},
        {"one row more is 400 bytes past it", 40'000, {{"a.png", {100, 101}}}, {false}},
        {"each file is judged on what is left: a small one after a refused one still fits",
         50'000,
         {{"a.png", {100, 100}}, {"b.png", {100, 100}}, {"c.png", {50, 50}}},
         {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureDir files;
        SharedSettings frame;
        for (const auto& [name, size] : c.mouths) {
            frame.mouth_images.push_back({.path = files.png(name, size, {1, 2, 3})});
        }
        PictureSlots slots;
        reload_pictures(slots, frame, c.budget);
        std::vector<bool> loaded;
        for (const Picture& p : slots.loaded_mouth_images) loaded.push_back(p != nullptr);
        EXPECT_EQ(loaded, c.loaded);
    }
}

// A picture past the budget is refused from its header: its 64 MB are never
// allocated (the memory cap would fail them), and its record names the budget.
TEST_F(PictureLoading, APicturePastTheBudgetIsRefusedBeforeDecoding) {
    const std::string large = dir.png("large.png", {4000, 4000}, {0, 255, 0});
    SharedSettings frame;
    frame.mouth_images = {{.path = dir.png("small.png", {20, 10}, {255, 0, 0})}, {.path = large}};
    PictureSlots slots;
    {
        MemoryCap cap(32ul << 20);
        reload_pictures(slots, frame, 1'000'000);
    }
    EXPECT_TRUE(slots.loaded_mouth_images[0]);
    EXPECT_FALSE(slots.loaded_mouth_images[1]);
    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| ERROR | "), 1) << log;
    EXPECT_EQ(count_of(log, "picture of 4000x4000 (64000000 bytes) beyond the budget of one reload: 999200 bytes left"),
              1)
        << log;
}

// Eight different 3000x3000 pictures (36 MB each decoded), each kept only
// as a copy capped to 500 high: each full-size decode is given back once
// its copy is made, so the reload never holds more than about one at a
// time, well inside a cap that a full set would exceed.
TEST_F(PictureLoading, FullSizeDecodesAreFreedAsTheReloadGoes) {
    const std::string first = dir.png("full0.png", {3000, 3000}, {0, 0, 200});
    auto copy = [&](int i) {
        const std::string path = dir.file("full" + std::to_string(i) + ".png");
        std::filesystem::copy_file(first, path);
        return path;
    };
    SharedSettings frame;
    frame.character_path = copy(1);
    frame.blink_path = copy(2);
    for (int i = 0; i < 6; ++i) frame.full_vowel_paths[i] = i == 0 ? first : copy(3 + i);
    PictureSlots slots;
    {
        MemoryCap cap(160ul << 20);
        reload_pictures(slots, frame);
    }
    EXPECT_EQ(read_text(dir.file("Talvenor.log")).find("ERROR"), std::string::npos)
        << read_text(dir.file("Talvenor.log"));
    ASSERT_TRUE(slots.character && slots.loaded_blink_character);
    EXPECT_EQ(size_of(slots.character), (Size{500, 500}));
    EXPECT_EQ(size_of(slots.loaded_blink_character), (Size{500, 500}));
    for (const Picture& p : slots.loaded_full_vowel_images) {
        ASSERT_TRUE(p);
        EXPECT_EQ(size_of(p), (Size{500, 500}));
    }
}

// SDL allocations of one size in bytes (as surface pixels are asked for:
// SDL pads them) fail while this lives.
class SdlAllocationsOfSizeFail {
public:
    explicit SdlAllocationsOfSizeFail(std::size_t pixel_bytes) {
        SDL_GetMemoryFunctions(&saved_.malloc, &saved_.calloc, &saved_.realloc, &saved_.free);
        failing_ = {pixel_bytes, saved_.malloc};
        SDL_SetMemoryFunctions(failing_malloc, saved_.calloc, saved_.realloc, saved_.free);
    }
    ~SdlAllocationsOfSizeFail() { SDL_SetMemoryFunctions(saved_.malloc, saved_.calloc, saved_.realloc, saved_.free); }
    SdlAllocationsOfSizeFail(const SdlAllocationsOfSizeFail&) = delete;
    SdlAllocationsOfSizeFail& operator=(const SdlAllocationsOfSizeFail&) = delete;

private:
    struct Functions {
        SDL_malloc_func malloc;
        SDL_calloc_func calloc;
        SDL_realloc_func realloc;
        SDL_free_func free;
    };
    struct Failing {
        std::size_t bytes;
        SDL_malloc_func malloc;
    };
    static void* failing_malloc(std::size_t size) {
        return size >= failing_.bytes && size < failing_.bytes + 256 ? nullptr : failing_.malloc(size);
    }
    Functions saved_{};
    static inline Failing failing_{};
};

// When the capped copy cannot be made, the character is kept as decoded;
// the eyes-closed picture, capped by the same rule from the same file, is
// left out. Each failure has its record.
TEST_F(PictureLoading, ACharacterWhoseCappingFailsIsKeptAtItsDecodedSize) {
    const std::string tall = dir.png("tall.png", {600, 800}, {10, 20, 30});
    SharedSettings frame;
    frame.character_path = tall;
    frame.blink_path = tall;
    PictureSlots slots;
    {
        SdlAllocationsOfSizeFail fail(375 * 500 * 4);  // the copy capped by rule A
        reload_pictures(slots, frame);
    }
    ASSERT_TRUE(slots.character);
    EXPECT_EQ(size_of(slots.character), (Size{600, 800}));
    EXPECT_TRUE(near(pixel_at(slots.character.get(), 300, 400), {10, 20, 30}, 0));
    EXPECT_FALSE(slots.loaded_blink_character);
    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| ERROR | "), 2) << log;
    EXPECT_EQ(count_of(log, "| ERROR | キャラクター画像読み込み失敗"), 1) << log;
    EXPECT_EQ(count_of(log, "| ERROR | 瞬き画像読み込み失敗: "), 1) << log;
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

// Scaled, each pixel mixes its neighbours' colours weighted by their alpha:
// a half-transparent pixel gives its colour by its share of the alpha, a
// transparent one none of its colour, whatever that is. Each case is a
// left and a right half, enlarged so that the seam's pixels mix them in
// many proportions.
TEST(ScaledPicture, ColoursMixWeightedByAlpha) {
    struct Case {
        const char* name;
        Rgba left, right;
    };
    const Case cases[] = {
        {"opaque red beside a quarter-opaque blue", {255, 0, 0, 255}, {0, 0, 255, 64}},
        {"half-opaque green beside a nearly transparent red", {0, 255, 0, 128}, {255, 0, 0, 16}},
        {"nearly opaque white beside a half-opaque black", {255, 255, 255, 240}, {0, 0, 0, 120}},
        {"opaque yellow beside transparent white", {255, 255, 0, 255}, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = solid_picture({8, 1}, c.left, {4, 0, 4, 1}, c.right);
        Picture big = scale_smooth(p, {64, 1});
        int mixed = 0;
        for (int x = 0; x < 64; ++x) {
            const Rgba got = pixel_at(big.get(), x, 0);
            // The right half's share of the alpha, found from the alpha.
            const double t = static_cast<double>(got.a - c.left.a) / (c.right.a - c.left.a);
            if (t < 0.05 || t > 0.95) continue;
            ++mixed;
            auto channel = [&](int l, int r) {
                const double premultiplied = (1 - t) * c.left.a * l + t * c.right.a * r;
                return static_cast<int>(std::lround(premultiplied / got.a));
            };
            const Rgba want{channel(c.left.r, c.right.r), channel(c.left.g, c.right.g),
                            channel(c.left.b, c.right.b), got.a};
            EXPECT_TRUE(near(got, want, 4)) << "at " << x << " got " << got << " want " << want;
        }
        EXPECT_GE(mixed, 4);
    }
}

TEST(ScaledPicture, AnImpossibleSizeThrows) {
    Picture p = solid_picture({10, 10}, {});
    EXPECT_THROW(scale_smooth(p, {1'000'000'000, 1'000'000'000}), TracedError);
}

}  // namespace
