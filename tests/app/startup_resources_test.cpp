// Pure parts of start-up: resource lookup, the control window's start
// geometry and the stored background colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {
// Owns a fresh folder for one test and removes the whole tree on destruction. mkdtemp overwrites
// the X characters in place, which is why the pattern is a writable array and not a string
// literal.
struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/talvenor-res-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(FindResource, WalksCandidatesInOrder) {
    TempDir t;
    fs::path a = t.path / "a", b = t.path / "b";
    fs::create_directories(a);
    fs::create_directories(b / "app.ico");  // a folder of that name is no file
    fs::create_directories(t.path / "c");
    std::ofstream(t.path / "c" / "app.ico") << "x";

    // Folder a is empty and b holds a directory of the wanted name, so both are passed over and
    // the regular file in c wins.
    EXPECT_EQ(find_resource({a, b, t.path / "c"}, "app.ico"), t.path / "c" / "app.ico");
    // Nowhere: the first candidate joined with the name.
    EXPECT_EQ(find_resource({a, b}, "app.ico"), a / "app.ico");
    // With no candidates there is nothing to join, so the bare name comes back as a relative path.
    EXPECT_EQ(find_resource({}, "app.ico"), fs::path("app.ico"));
}

TEST(FindResource, ReturnsTheFolderAsCollected) {
    TempDir t;
    fs::path a = t.path / "a";
    fs::create_directories(a);
    std::ofstream(a / "app.ico") << "x";
    // The folder x is never created, so the system itself could not follow x/.. here. Paths
    // compare by spelling, so the result must keep this form and not the tidied one or the second
    // candidate.
    const fs::path spelled = t.path / "x" / ".." / "a";
    EXPECT_EQ(find_resource({spelled, a}, "app.ico"), spelled / "app.ico");
    EXPECT_EQ(find_resource({a / "", spelled}, "app.ico"), a / "" / "app.ico");
}

TEST(ResourcePath, LooksBesideTheProgram) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(resource_path("no-such-resource.bin"), folder / "no-such-resource.bin");
}

TEST(MainWindowGeometry, KeepsClearOfTopLeftEdges) {
    struct Case {
        int sw, sh;
        const char* geometry;
    };
    // The expected offsets fit x = sw - 940 held to 20..60 and y = sh - 840 held to 20..40. So
    // 999x879 gives 59 and 39, while 960x860 and anything smaller stay at 20.
    const Case cases[] = {
        {1920, 1080, "920x820+60+40"}, {1280, 720, "920x820+60+20"}, {800, 600, "920x820+20+20"},
        {1000, 880, "920x820+60+40"},  {999, 879, "920x820+59+39"},  {960, 860, "920x820+20+20"},
        {961, 861, "920x820+21+21"},   {0, 0, "920x820+20+20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(main_window_geometry(c.sw, c.sh), c.geometry) << c.sw << "x" << c.sh;
}

TEST(BackgroundColorFromSettings, ConvertsFirstThreeElements) {
    struct Case {
        const char* stored;  // the settings object as JSON text
        RgbColor expected;
    };
    // Fractions are cut toward zero (12.7 gives 12), numeric text and booleans convert, and a
    // fourth element is ignored. One element that cannot be converted, or fewer than three, gives
    // the whole default 0, 255, 0 and not a mix.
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
