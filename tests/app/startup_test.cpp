// The background colour start-up reads from the stored settings: the rule
// applying a file follows, a refused value giving the default.
#include "app/startup.h"

#include <gtest/gtest.h>

TEST(BackgroundColorFromSettings, ConvertsFirstThreeElementsWithinTheirRange) {
    struct Case {
        const char* stored;  // the settings object as JSON text
        RgbColor expected;
    };
    const Case cases[] = {
        {R"({"background_color": [1, 2, 3]})", {1, 2, 3}},
        {R"({"background_color": [255, 0, 12.7, 99]})", {255, 0, 12}},
        {R"({"background_color": ["7", true, -0.9]})", {7, 1, 0}},
        {R"({"background_color": [300, 0, 12]})", {0, 255, 0}},
        {R"({"background_color": [1, -5, 3]})", {0, 255, 0}},
        {R"({"background_color": [1, 2, -1.9]})", {0, 255, 0}},
        {R"({})", {0, 255, 0}},
        {R"({"background_color": [0, 255]})", {0, 255, 0}},
        {R"({"background_color": "#ff0000"})", {0, 255, 0}},
        {R"({"background_color": [1, "x", 3]})", {0, 255, 0}},
        {R"({"background_color": [1, null, 3]})", {0, 255, 0}},
        {R"({"background_color": {"r": 1, "g": 2, "b": 3}})", {0, 255, 0}},
    };
    for (const Case& c : cases) {
        RgbColor got = background_color_from_settings(SettingsData::parse(c.stored));
        EXPECT_EQ(got, c.expected) << c.stored;
    }
}
