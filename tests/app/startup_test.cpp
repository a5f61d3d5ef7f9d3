// The background colour start-up reads from the stored settings.
#include "app/startup.h"

#include <gtest/gtest.h>

TEST(BackgroundColorFromSettings, ConvertsFirstThreeElements) {
    struct Case {
        const char* stored;  // the settings object as JSON text
        RgbColor expected;
    };
    const Case cases[] = {
        {R"({"background_color": [1, 2, 3]})", {1, 2, 3}},
        {R"({"background_color": [300, -5, 12.7, 99]})", {300, -5, 12}},
        {R"({"background_color": ["7", true, -1.9]})", {7, 1, -1}},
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
