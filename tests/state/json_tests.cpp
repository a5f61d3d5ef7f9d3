/*
 * Pins the JSON layer under the settings: dump_json turns a value into text, load_json_value reads
 * a file, and load_json_dict also insists on an object. Writer and reader share the same bounds, 8
 * MB and 512 levels, so what one writes the other can take back. Refusals are checked by their
 * exact message where callers may show it, and the file tests also make sure that a path to
 * something other than a regular file is turned down without waiting on it.
 */
#include "state/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "support/files.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The text is the shortest that reads back as the same double. Whole numbers keep a ".0", so they
// stay floats when read again. The exponent form begins below 0.0001 and at 1e16, with at least
// two exponent digits: 0.00001 gives 1e-05, while 1e15 is still written out.
TEST(DumpJson, WritesFloatsInShortestRoundTripForm) {
    const std::pair<double, const char*> cases[] = {
        {3.0, "3.0"},
        {-7.0, "-7.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.008, "0.008"},
        {0.1, "0.1"},
        {0.013000000000000001, "0.013000000000000001"},
        {0.003 + 0.01 * 2, "0.023"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.8, "1234567890123456.8"},
        {1e16, "1e+16"},
        {1.2345e100, "1.2345e+100"},
        {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(dump_json(json(value)), text) << text;
        EXPECT_EQ(json::parse(dump_json(json(value))).get<double>(), value) << text;
    }
}

// Members come out in the order they were added. Control characters are escaped, empty containers
// stay on one line, and the largest unsigned 64-bit number keeps all its digits instead of passing
// through a double.
TEST(DumpJson, IndentsByTwoAndWritesNonAsciiRaw) {
    json value = json::object();
    value["名前"] = "グリーン\t\"x\"\\\x01";
    value["list"] = json::array({1, json::array(), json::object(), json::array({true, nullptr})});
    value["n"] = -5;
    value["big"] = 18446744073709551615ull;
    EXPECT_EQ(dump_json(value),
              "{\n"
              "  \"名前\": \"グリーン\\t\\\"x\\\"\\\\\\u0001\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    [],\n"
              "    {},\n"
              "    [\n"
              "      true,\n"
              "      null\n"
              "    ]\n"
              "  ],\n"
              "  \"n\": -5,\n"
              "  \"big\": 18446744073709551615\n"
              "}");
    EXPECT_EQ(dump_json(json::object()), "{}");
}

// JSON has no form for NaN or infinity, and the library's own dump would write null for them,
// losing the value silently. The byte FF cannot occur in UTF-8.
TEST(DumpJson, RefusesWhatNoFileMayHold) {
    EXPECT_ANY_THROW(dump_json(json(std::nan(""))));
    EXPECT_ANY_THROW(dump_json(json(INFINITY)));
    EXPECT_ANY_THROW(dump_json(json{{"path", "\xff.png"}}));
}

// What is written is what a read takes: 8 MB and 512 levels. A small tree
// that would unfold past the bound is refused as soon as the text passes it.
TEST(DumpJson, StopsAtTheBoundsOfARead) {
    const std::size_t bound = 8u << 20;
    // The layout around the string takes 13 bytes: 10 up to and including the opening quote and 3
    // from the closing quote on. For 100 bytes the string is thus 87 long, which the next line
    // confirms.
    const auto text_of = [](std::size_t bytes) { return json{{"a", std::string(bytes - 13, 'x')}}; };
    ASSERT_EQ(dump_json(text_of(100)).size(), 100u);
    const std::string too_large = "JSONが大きすぎます（8 MBまで）。";
    const std::string too_deep = "JSONの入れ子が深すぎます（512段まで）。";
    struct Case {
        const char* name;
        json value;
        std::string refused;  // empty: written
    };
    const Case cases[] = {
        {"text of the bound", text_of(bound), ""},
        {"a byte beyond", text_of(bound + 1), too_large},
        {"a text that escapes beyond", json::array({std::string(bound / 6, '\x01')}), too_large},
        {"512 levels", json::parse(deeply_nested(511)), ""},
        {"513 levels", json::parse(deeply_nested(512)), too_deep},
        {"lists unfolding to 80 MB", json::parse(unfolding_lists(2000, 200)), too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const std::string text = dump_json(c.value);
            EXPECT_EQ(c.refused, "");
            EXPECT_LE(text.size(), bound);
        } catch (const std::exception& e) {
            // An unexpected throw fails here too, because its message cannot equal the empty text
            // of a case that should be written.
            EXPECT_EQ(e.what(), c.refused);
        }
    }
}

class JsonFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern has to be a string of its own that
        // can be changed.
        std::string pattern = (fs::temp_directory_path() / "tvjsonXXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir); }
    // Each call overwrites the same file.json, so a path returned earlier then leads to the new
    // bytes. Binary mode keeps the bytes exactly as given.
    fs::path write(const std::string& bytes) {
        const fs::path path = dir / "file.json";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

TEST_F(JsonFileTest, ReadsWhatItWroteInMemberOrder) {
    json value = json::object();
    value["z"] = 1.0;
    value["a"] = "あ";
    value["m"] = json::array({1, 2.5});
    const json back = load_json_dict(write(dump_json(value)));
    // For ordered_json the comparison includes the order of the members, which the keys z, a, m
    // would lose if they were sorted.
    EXPECT_EQ(back, value);
    EXPECT_EQ(back.begin().key(), "z");
    EXPECT_TRUE(back["z"].is_number_float());
    EXPECT_TRUE(back["m"][0].is_number_integer());
}

TEST_F(JsonFileTest, RefusesBrokenFiles) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"truncated", "{\"a\": [1, 2"},
        {"syntax", "{'a': 1}"},
        {"trailing text", "{} x"},
        {"invalid UTF-8 in a string", "{\"a\": \"\xC3\x28\"}"},
        {"invalid UTF-8 outside", "{\"a\": 1}\xFF"},
        {"NaN", "{\"a\": NaN}"},
    };
    for (const auto& [name, bytes] : cases) EXPECT_ANY_THROW(load_json_value(write(bytes))) << name;
    EXPECT_ANY_THROW(load_json_value(dir / "missing.json"));
    fs::create_directory(dir / "folder.json");
    EXPECT_ANY_THROW(load_json_value(dir / "folder.json"));
}

TEST_F(JsonFileTest, NestingBeyond512LevelsIsRefused) {
    const std::string refused = "JSONの入れ子が深すぎます（512段まで）。";
    // The loop opens 512 objects and the "{}" inside them is the 513th level, so the limit is
    // tested on objects as well as on lists.
    const std::string objects_513 = [] {
        std::string text;
        for (int i = 0; i < 512; ++i) text += "{\"a\": ";
        return text + "{}" + std::string(512, '}');
    }();
    EXPECT_NO_THROW(load_json_value(write(deeply_nested(511))));  // 512 with the outer object
    // The depth counts nesting, not containers: many side by side, none deep.
    std::string side_by_side = "{\"lists\": [";
    // The deepest point is level 6: outer object, "lists", element, object, list, empty object.
    // The 600 elements plus the closing "[]" give the 601 checked below.
    for (int i = 0; i < 600; ++i) side_by_side += "[[0], {\"a\": [{}]}],";
    side_by_side += "[]]}";
    EXPECT_EQ(load_json_value(write(side_by_side))["lists"].size(), 601u);
    // At 100,000 levels the refusal has to come before the depth can exhaust the stack.
    for (const std::string& bytes : {deeply_nested(512), deeply_nested(100000), objects_513}) {
        try {
            load_json_value(write(bytes));
            ADD_FAILURE() << bytes.size() << " bytes read";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), refused) << bytes.size() << " bytes";
        }
    }
}

TEST_F(JsonFileTest, AFileBeyondEightMegabytesIsRefused) {
    const std::size_t bound = 8u << 20;
    // The text around the string takes 9 bytes, 7 before it and 2 after, so the file is exactly at
    // the bound. One more space is valid JSON but a byte too many.
    const std::string at_bound = "{\"a\": \"" + std::string(bound - 9, 'x') + "\"}";
    ASSERT_EQ(at_bound.size(), bound);
    EXPECT_EQ(load_json_dict(write(at_bound))["a"].get_ref<const std::string&>().size(), bound - 9);
    // By its size; and by what a read gives, for a file whose size tells
    // nothing (this one, 0 bytes by its size, reads on for gigabytes).
    for (const fs::path& path : {write(at_bound + " "), fs::path("/proc/self/pagemap")}) {
        try {
            load_json_value(path);
            ADD_FAILURE() << path << " read";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), "ファイルが大きすぎます（8 MBまで）: " + path.string());
        }
    }
}

// The last value wins, at the outer level and inside "b" alike, but the key stays where it first
// stood: "a" remains ahead of "b" with the value 3.
TEST_F(JsonFileTest, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    const json value = load_json_dict(write(R"({"a": 1, "b": {"a": 0, "a": [2]}, "a": 3, "c": 4})"));
    EXPECT_EQ(value.dump(), R"({"a":3,"b":{"a":[2]},"c":4})");
}

TEST_F(JsonFileTest, OnlyARegularFileIsOpenedAndNothingWaitsOnAnother) {
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);  // no writer: a blocking open never returns
    fs::create_symlink("/dev/zero", dir / "endless.json");      // a read never ends
    fs::create_symlink(dir / "pipe.json", dir / "to-pipe.json");
    for (const char* name : {"pipe.json", "endless.json", "to-pipe.json"}) {
        try {
            load_json_value(dir / name);
            ADD_FAILURE() << name << " read";
        } catch (const std::exception& e) {
            // Getting this message at all shows that neither the open nor a read was left waiting.
            // The link to the pipe is judged by what it leads to.
            EXPECT_NE(std::string(e.what()).find(": not a regular file"), std::string::npos) << e.what();
        }
    }
    write("{\"a\": 1}");
    fs::create_symlink(dir / "file.json", dir / "link.json");
    // Links as such are not refused: one that leads to a regular file is read like the file.
    EXPECT_EQ(load_json_dict(dir / "link.json"), json({{"a", 1}}));
}

TEST_F(JsonFileTest, DictRefusesOtherValuesWithItsMessage) {
    for (const char* text : {"[]", "5", "\"text\"", "null"}) {
        const fs::path path = write(text);
        // The plain read takes any JSON value; the demand for an object comes from load_json_dict
        // alone.
        EXPECT_NO_THROW(load_json_value(path));
        try {
            load_json_dict(path);
            ADD_FAILURE() << text;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "JSONの内容が設定データではありません。") << text;
        }
    }
}

}  // namespace
