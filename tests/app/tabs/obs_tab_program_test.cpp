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
    const fs::path appdata = h.make_dir("appdata");
    const fs::path data = appdata / "Talvenor";
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << "{\"first_run_completed\": true}";
    const fs::path bin = h.make_dir("bin");
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    harness::Process program;
    std::optional<unsigned long> control;
    ASSERT_TRUE(start_and_reach(h, appdata, program, control, {{"PATH", bin.string() + ":" + std::getenv("PATH")}}));
    // Pressed once the send has returned, so that the box does not hold it.
    send_to_program("after idle [list [find_widget . Button -text ログフォルダを開く] invoke]");

    auto box = h.wait_for_window("フォルダを開けません", 10s);
    ASSERT_TRUE(box) << program.output();
    EXPECT_EQ(send_to_program(".__tk__messagebox.msg cget -text"),
              "xdg-open exited with status 3 (A required tool could not be found): " + data.string());
    const std::string log = read_text(data / "Talvenor.log");
    EXPECT_NE(log.find("| ERROR | ログフォルダを開けません"), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open exited with status 3"), std::string::npos) << log;

    h.close_window(*box);
    ASSERT_TRUE(harness::wait_until([&] { return !h.wait_for_window("フォルダを開けません", 0ms); }, 5s));
    h.close_window(*control);
    EXPECT_EQ(program.wait(10s), 0) << program.output();
    tk::shutdown();
}

}  // namespace
