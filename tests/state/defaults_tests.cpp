/*
 * Pins the default settings, the laying of stored values over them, and the reading of stored
 * values as numbers or truth values. The overlay takes a stored value as it stands, so a wrong
 * type passes through it, and stored_int, stored_double and stored_truth settle at the point of
 * use what can be made of it.
 */
#include "state/default_settings_file.h"
#include "state/settings.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {

TEST(DefaultSettings, HoldTheThirtySixKeysInOrderAsWritten) {
    EXPECT_EQ(default_settings().size(), 36u);
    EXPECT_EQ(dump_json(default_settings()), DEFAULTS_FILE);
    // The two kinds of JSON number must stay apart: 3.0 held as an integer would be written as 3
    // and no longer match DEFAULTS_FILE.
    EXPECT_TRUE(default_settings()["blink_min_interval"].is_number_float());
    EXPECT_TRUE(default_settings()["mouth_y"].is_number_integer());
}

TEST(OverlayOnDefaults, LaysStoredValuesWholeAndUnconverted) {
    struct Case {
        const char* stored;
        const char* key;
        const char* want;  // the key's value afterwards, as JSON
    };
    const Case cases[] = {
        {R"({"vowel_mode_enabled": true})", "vowel_mode_enabled", "true"},
        {R"({"mic_device": null})", "mic_device", "null"},
        {R"({"mic_device": "2"})", "mic_device", R"("2")"},
        {R"({"mouth_x": "wide"})", "mouth_x", R"("wide")"},
        {R"({"vowel_paths": {"a": "a.png"}})", "vowel_paths", R"({"a":"a.png"})"},
        {R"({"background_color": [1, 2]})", "background_color", "[1,2]"},
    };
    for (const Case& c : cases) {
        const SettingsData result = overlay_on_defaults(json::parse(c.stored));
        EXPECT_EQ(result[c.key].dump(), c.want) << c.stored;
        SettingsData expected = default_settings();
        // Comparing the whole result with the defaults plus this one change shows that no other
        // key was touched. For vowel_paths it also shows that the five keys missing from the
        // stored object are not filled in.
        expected[c.key] = json::parse(c.want);
        EXPECT_EQ(result, expected) << c.stored;
    }
}

TEST(OverlayOnDefaults, KeepsTheOrderAndAppendsUnknownKeys) {
    EXPECT_EQ(overlay_on_defaults(json::object()), default_settings());
    const SettingsData result =
        overlay_on_defaults(json::parse(R"({"mouth_path": "old.png", "obs_mode": true, "first_run_completed": true})"));
    // Two of the three stored keys are known, so 36 defaults plus mouth_path make 37. The known
    // ones keep their default places although the stored text puts them after mouth_path.
    ASSERT_EQ(result.size(), 37u);
    EXPECT_EQ(result.begin().key(), "first_run_completed");
    EXPECT_EQ(result.back(), "old.png");
    EXPECT_EQ((--result.end()).key(), "mouth_path");
    EXPECT_EQ(result["obs_mode"], true);
    // The defaults themselves stay as they were.
    EXPECT_EQ(default_settings()["obs_mode"], false);
    EXPECT_EQ(default_settings().size(), 36u);
}

TEST(StoredValues, ConvertOnlyWhereUsed) {
    struct Case {
        const char* value;
        std::optional<long long> as_int;
        std::optional<double> as_double;
        bool truth;
    };
    // Numbers are cut towards zero, so -3.7 gives -3, but text must be a whole number to give an
    // integer: "2.5" gives just a double. A number outside long long, such as 1e300, gives no
    // integer. Text and containers are true when not empty, so "false" and [0] are true.
    const Case cases[] = {
        {"0", 0, 0.0, false},
        {"-3", -3, -3.0, true},
        {"3.7", 3, 3.7, true},
        {"-3.7", -3, -3.7, true},
        {"0.0", 0, 0.0, false},
        {"-0.0", 0, -0.0, false},
        {"1e300", std::nullopt, 1e300, true},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0, true},
        {"true", 1, 1.0, true},
        {"false", 0, 0.0, false},
        {"null", std::nullopt, std::nullopt, false},
        {R"("")", std::nullopt, std::nullopt, false},
        {R"("12")", 12, 12.0, true},
        {R"(" 010 ")", 10, 10.0, true},
        {R"("+5")", 5, 5.0, true},
        {R"("+-5")", std::nullopt, std::nullopt, true},
        {R"("2.5")", std::nullopt, 2.5, true},
        {R"("1e3")", std::nullopt, 1000.0, true},
        {R"("nan")", std::nullopt, std::nullopt, true},
        {R"("inf")", std::nullopt, std::nullopt, true},
        {R"("abc")", std::nullopt, std::nullopt, true},
        {R"("false")", std::nullopt, std::nullopt, true},
        {"[]", std::nullopt, std::nullopt, false},
        {"[0]", std::nullopt, std::nullopt, true},
        {"{}", std::nullopt, std::nullopt, false},
        {R"({"a": 1})", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const json value = json::parse(c.value);
        EXPECT_EQ(stored_int(value), c.as_int) << c.value;
        EXPECT_EQ(stored_double(value), c.as_double) << c.value;
        EXPECT_EQ(stored_truth(value), c.truth) << c.value;
    }
}

}  // namespace
