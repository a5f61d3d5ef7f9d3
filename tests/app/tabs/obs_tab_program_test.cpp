// The whole program's "ログフォルダを開く" with a folder opener that starts but
// cannot open the folder, as xdg-open does on a desktop without a file
// manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "support/files.h"
#include "support/program_screens.h"
#include "tk/tk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LogFolderProgram, AnOpenerThatEndsInFailureGivesTheBoxAndTheRecord) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    write_settings(scene);
    const fs::path bin = h.make_dir("bin");
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    ASSERT_TRUE(start_and_reach(h, scene, {{"PATH", bin.string() + ":" + std::getenv("PATH")}}));
    // Pressed once the send has returned, so that the box does not hold it.
    send_to_program("after idle [list [find_widget . Button -text ログフォルダを開く] invoke]");

    auto box = h.wait_for_window("フォルダを開けません", 10s);
    ASSERT_TRUE(box) << scene.program.output();
    EXPECT_EQ(send_to_program(".__tk__messagebox.msg cget -text"),
              "xdg-open exited with status 3 (A required tool could not be found): " + scene.data.string());
    const std::string log = read_text(scene.data / "Talvenor.log");
    EXPECT_NE(log.find("| ERROR | ログフォルダを開けません"), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open exited with status 3"), std::string::npos) << log;

    h.close_window(*box);
    ASSERT_TRUE(harness::wait_until([&] { return !h.wait_for_window("フォルダを開けません", 0ms); }, 5s));
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    tk::shutdown();
}

}  // namespace
