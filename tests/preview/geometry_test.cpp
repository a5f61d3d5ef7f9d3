/*
 * Checks the integer arithmetic that sizes the preview's pictures and places them and the preview
 * window. Each expectation passes plain numbers to a function and compares the whole result, so no
 * test depends on state or order. The tables sit on the edges where rounding, minimum sizes,
 * screen margins or the int range change the answer, and SCOPED_TRACE names the failing row's
 * input.
 */
#include "preview/geometry.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PreviewGeometry, CentringUsesFloorHalves) {
    // Half of 5 counts as 2, so x is 400 - 2 = 398 and y is 200 - 2 = 198.
    EXPECT_EQ(centred_rect({5, 5}, 400, 200), (PreviewRect{398, 198, 5, 5}));
    EXPECT_EQ(centre_of(centred_rect({301, 451}, 400, 300)), std::make_pair(400, 300));
    EXPECT_EQ(centre_of(PreviewRect{-3, -3, 1, 1}), std::make_pair(-3, -3));
}

TEST(PreviewGeometry, CharacterRectangle) {
    EXPECT_EQ(character_rect_for(std::nullopt), (PreviewRect{400, 300, 1, 1}));
    EXPECT_EQ(character_rect_for(Size{301, 451}), (PreviewRect{250, 75, 301, 451}));
    EXPECT_EQ(character_rect_for(Size{800, 500}), (PreviewRect{0, 50, 800, 500}));
}

TEST(PreviewGeometry, HeightCaps) {
    struct Case {
        Size in, rule_a, rule_b;
    };
    // Both rules leave heights up to 500 alone and keep the width at least 1. They part where
    // scaling truncates: 400x531 becomes 376x499 under rule A, while rule B lands on 500 exactly.
    const Case cases[] = {
        {{300, 600}, {250, 500}, {250, 500}},
        {{400, 531}, {376, 499}, {376, 500}},  // rule A truncates 531 * (500/531) to 499
        {{600, 531}, {564, 499}, {564, 500}},
        {{800, 500}, {800, 500}, {800, 500}},  // exactly 500 stays
        {{1000, 2000}, {250, 500}, {250, 500}},
        {{1, 2000}, {1, 500}, {1, 500}},
        {{1, 1000}, {1, 500}, {1, 500}},  // rule A would give width 0
        {{200, 2000}, {50, 500}, {50, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.width << "x" << c.in.height);
        EXPECT_EQ(capped_size_rule_a(c.in), c.rule_a);
        EXPECT_EQ(capped_size_rule_b(c.in), c.rule_b);
    }
}

TEST(PreviewGeometry, DrawnSizes) {
    EXPECT_EQ(row_mouth_size({200, 100}, 50), (Size{50, 25}));
    EXPECT_EQ(row_mouth_size({200, 100}, 0), (Size{1, 1}));
    EXPECT_EQ(row_mouth_size({200, 100}, -20), (Size{1, 1}));
    // 7 * 2 / 3 is 4.67, truncated to 4.
    EXPECT_EQ(row_mouth_size({3, 7}, 2), (Size{2, 4}));
    // The minimum width of 10 is applied before the height is derived, so the height is 100 * 10 /
    // 200 = 5.
    EXPECT_EQ(vowel_part_size({200, 100}, 5), (Size{10, 5}));
    EXPECT_EQ(vowel_part_size({80, 40}, 160), (Size{160, 80}));
    EXPECT_EQ(whole_picture_size({400, 500}, 200), (Size{200, 250}));
    EXPECT_EQ(whole_picture_size({400, 500}, 5), (Size{10, 12}));
    EXPECT_EQ(whole_picture_size({400, 500}, std::nullopt), (Size{400, 500}));
    // Without a requested width the picture's own 4 is raised to 10, and the height follows: 500 *
    // 10 / 4 = 1250.
    EXPECT_EQ(whole_picture_size({4, 500}, std::nullopt), (Size{10, 1250}));
    EXPECT_EQ(whole_picture_size({0, 5}, 20), (Size{20, 100}));  // width 0 counts as 1
}

TEST(PreviewGeometry, HugeWidthSaturatesInsteadOfOverflowing) {
    // The proportional height would be 100 times INT_MAX, so it has to be limited before it
    // becomes an int.
    Size s = row_mouth_size({10, 1000}, INT_MAX);
    EXPECT_EQ(s.width, INT_MAX);
    EXPECT_EQ(s.height, INT_MAX);
}

TEST(PreviewGeometry, WindowPositionBesideOrBelowTheControlWindow) {
    struct Case {
        ControlWindowGeometry g;
        std::pair<int, int> expected;
    };
    // Beside means x = 60 + 920 + 20 = 1000, which needs a screen of 1000 + 800 + 20 = 1820. One
    // pixel less sends the preview below.
    const Case cases[] = {
        {{1920, 1080, 60, 40, 920, 820}, {1000, 88}},
        {{1820, 1080, 60, 40, 920, 820}, {1000, 88}},  // exact fit counts as fitting
        {{1819, 1080, 60, 40, 920, 820}, {60, 420}},
        {{1760, 1080, 60, 40, 920, 820}, {60, 420}},
        {{1280, 600, 60, 20, 920, 820}, {60, 20}},    // lower bound 20 wins
        {{1920, 700, 60, 40, 920, 820}, {1000, 40}},  // right, y pulled up by the bottom margin
        {{1920, 600, 60, 40, 920, 820}, {1000, 20}},
        {{900, 1080, 500, 40, 300, 300}, {80, 360}},  // below, x pulled left into the screen
        {{700, 1080, 500, 40, 300, 300}, {20, 360}},  // screen narrower than the preview
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.g.screen_w << "x" << c.g.screen_h);
        EXPECT_EQ(preview_window_position(c.g, {800, 600}), c.expected);
    }
}

TEST(PreviewGeometry, OuterSizeAddsTheMeasuredFrame) {
    EXPECT_EQ(outer_size_for_client({1200, 900}, {800, 600}, {816, 639}), (Size{1216, 939}));
    EXPECT_EQ(outer_size_for_client({1200, 900}, {1200, 900}, {1216, 939}), (Size{1216, 939}));
    EXPECT_EQ(outer_size_for_client({800, 600}, {800, 600}, {800, 600}), (Size{800, 600}));
    // A frame reported smaller than the client never shrinks the request.
    EXPECT_EQ(outer_size_for_client({800, 600}, {800, 600}, {700, 500}), (Size{800, 600}));
    // A client size of 0 counts as 1, so the frame is 10 - 1 = 9 by 30 - 1 = 29.
    EXPECT_EQ(outer_size_for_client({1600, 1200}, {0, 0}, {10, 30}), (Size{1609, 1229}));
}

