// The colour texts and the preset names of the preview background.
#include "placement/background.h"

#include <gtest/gtest.h>

namespace {

// Each part takes two lower-case digits. Without the leading zeros, {10, 11, 12} would come out as
// "#abc". Parts outside 0 to 255 are clamped first: -1 gives 00 and 300 gives ff, while 128 stays
// 80.
TEST(BackgroundColour, ColourText) {
    struct Case {
        RgbColor rgb;
        const char* text;
    } cases[] = {
        {{10, 11, 12}, "#0a0b0c"},
        {{255, 255, 255}, "#ffffff"},
        {{0, 255, 0}, "#00ff00"},
        {{171, 205, 239}, "#abcdef"},
        // Only a hand-edited file brings these; the text must stay a colour.
        {{-1, 300, 128}, "#00ff80"},
    };
    for (const auto& c : cases) EXPECT_EQ(rgb_to_hex(c.rgb), c.text) << c.text;
}

// The accepted form is "#" and exactly six hex digits in either case. "#-1ff00" has the right
// length but must fail, though a number parser that allows signs would read "-1" as a part.
TEST(BackgroundColour, ChooserAnswers) {
    struct Case {
        const char* text;
        std::optional<RgbColor> rgb;
    } cases[] = {
        {"#0a0b0c", RgbColor{10, 11, 12}},
        {"#FFffFF", RgbColor{255, 255, 255}},
        {"#00ff00", RgbColor{0, 255, 0}},
        {"", std::nullopt},
        {"00ff00", std::nullopt},
        {"#00ff0", std::nullopt},
        {"#00ff000", std::nullopt},
        {"#00fg00", std::nullopt},
        {"#-1ff00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rgb_from_hex(c.text), c.rgb) << c.text;
}

TEST(BackgroundColour, PresetsInOrderAndOnlyThem) {
    const std::pair<const char*, RgbColor> expected[] = {
        {"グリーン", {0, 255, 0}}, {"ブルー", {0, 0, 255}}, {"黒", {0, 0, 0}}, {"白", {255, 255, 255}}};
    // Stops the test on a different count, because the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(BACKGROUND_PRESETS.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(BACKGROUND_PRESETS[i].first, expected[i].first);
        EXPECT_EQ(background_preset(expected[i].first), expected[i].second) << expected[i].first;
    }
    // Names are compared exactly, so even one trailing space gives no preset.
    for (const char* other : {"カスタム", "", "green", "グリーン "})
        EXPECT_EQ(background_preset(other), std::nullopt) << other;
}

}  // namespace
