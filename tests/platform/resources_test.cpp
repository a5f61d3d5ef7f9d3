// The files shipped beside the program (the search through candidate
// folders and the program's own folder) and the control window's start
// geometry.
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace fs = std::filesystem;

TEST(FindResource, WalksCandidatesInOrder) {
    const TempFolder t;
    fs::path a = t.path() / "a", b = t.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b / "app.ico");  // a folder of that name is no file
    fs::create_directories(t.path() / "c");
    std::ofstream(t.path() / "c" / "app.ico") << "x";

    EXPECT_EQ(find_resource({a, b, t.path() / "c"}, "app.ico"), t.path() / "c" / "app.ico");
    // Nowhere: the first candidate joined with the name.
    EXPECT_EQ(find_resource({a, b}, "app.ico"), a / "app.ico");
    EXPECT_EQ(find_resource({}, "app.ico"), fs::path("app.ico"));
}

TEST(FindResource, ReturnsTheFolderAsCollected) {
    const TempFolder t;
    fs::path a = t.path() / "a";
    fs::create_directories(a);
    std::ofstream(a / "app.ico") << "x";
    const fs::path spelled = t.path() / "x" / ".." / "a";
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
    const Case cases[] = {
        {1920, 1080, "920x820+60+40"}, {1280, 720, "920x820+60+20"}, {800, 600, "920x820+20+20"},
        {1000, 880, "920x820+60+40"},  {999, 879, "920x820+59+39"},  {960, 860, "920x820+20+20"},
        {961, 861, "920x820+21+21"},   {0, 0, "920x820+20+20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(main_window_geometry(c.sw, c.sh), c.geometry) << c.sw << "x" << c.sh;
}
