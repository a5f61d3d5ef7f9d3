/*
 * Tests opening a folder through xdg-open and finding the program's and the user's folders. The
 * fixture puts a shell script named xdg-open first on PATH, and the script writes its arguments to
 * a file that recorded_args waits for. A missing folder or opener is thrown from open_folder
 * itself, while a bad end of the opener arrives later through the callback, so a test has to turn
 * the event loop with tk::run_until to see it. PATH and the current folder belong to the whole
 * process, so TearDown puts them back.
 */
#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"
#include "tk/tk.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// A scratch folder and a stand-in xdg-open first on PATH that records its
// arguments, one per line; the interpreter that failures are posted to.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::init("platform_tests", false);
        dir_ = temp_.path();
        cwd_ = fs::current_path();
        fs::create_directories(dir_ / "bin");
        // The script writes to args.tmp and then renames it, so once recorded_args sees the file
        // args, its content is complete.
        std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                                 << (dir_ / "args").string() << ".tmp\"\nmv \""
                                                 << (dir_ / "args").string() << ".tmp\" \""
                                                 << (dir_ / "args").string() << "\"\n";
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        // The old PATH stays behind the scratch folder because the scripts themselves need mv,
        // seq, sleep and touch.
        setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        tk::shutdown();
        setenv("PATH", old_path_.c_str(), 1);
        fs::current_path(cwd_);
    }
    std::string recorded_args() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(dir_ / "args") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If the deadline passed without a file, this stream fails to open and the result is "",
        // so the caller's comparison fails instead of hanging.
        std::ifstream in(dir_ / "args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void open(const fs::path& folder) {
        platform::open_folder(folder, [this](const platform::Error& e) { failures.push_back(e.what()); });
    }
    const TempFolder temp_;
    fs::path dir_, cwd_;
    std::string old_path_;
    std::vector<std::string> failures;  // posted to the main thread, in order
};

TEST_F(FoldersTest, OpensTheFolderWithItsNameAsOneArgument) {
    // The name holds characters that a shell or Tcl would expand or split at. If either touch ran,
    // it would create x or y in the current folder, which is why dir_ is made current before the
    // call.
    fs::path folder = dir_ / "$HOME [exec touch x] `touch y` {a b} a\"b\\c; 顔";
    fs::create_directories(folder);
    fs::current_path(dir_);
    open(folder);
    EXPECT_EQ(recorded_args(), folder.string() + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "y"));
}

TEST_F(FoldersTest, RelativeFolderIsPassedAbsolute) {
    // A name like an option must not reach xdg-open as one.
    fs::create_directories(dir_ / "--help");
    fs::current_path(dir_);
    open("--help");
    EXPECT_EQ(recorded_args(), (dir_ / "--help").string() + "\n");
}

TEST_F(FoldersTest, MissingFolderOrAFileFailsWithTheSystemText) {
    try {
        open(dir_ / "deleted");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    std::ofstream(dir_ / "file") << "x";
    EXPECT_THROW(open(dir_ / "file"), platform::Error);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(FoldersTest, MissingFileManagerFails) {
    setenv("PATH", (dir_ / "empty").string().c_str(), 1);
    try {
        open(dir_);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
}

// Each stand-in waits until the test, back from open_folder, lets it go
// (or gives up after 10 s and exits 0, as if it had opened the folder).
TEST_F(FoldersTest, TheOpenersEndCountsWithoutTheCallWaitingForIt) {
    struct Case {
        const char* end;      // the stand-in's last command
        const char* failure;  // what is posted; none: nothing
    };
    const Case cases[] = {
        {"exit 3", "xdg-open exited with status 3 (A required tool could not be found): "},
        {"exit 4", "xdg-open exited with status 4 (The action failed): "},
        {"exit 9", "xdg-open exited with status 9: "},
        {"kill -TERM $$", "xdg-open was ended by signal 15 (Terminated): "},
        {"exit 0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const fs::path go = dir_ / "go", done = dir_ / "done";
        fs::remove(go);
        fs::remove(done);
        // Rewriting the existing file keeps the execute permission that SetUp gave it.
        std::ofstream(dir_ / "bin" / "xdg-open")
            << "#!/bin/sh\nfor i in $(seq 1000); do [ -e '" << go.string() << "' ] && break; sleep 0.01; done\n"
            << "[ -e '" << go.string() << "' ] || exit 0\ntouch '" << done.string() << "'\n" << c.end << "\n";
        failures.clear();
        open(dir_);
        // Created only after open_folder has returned. If the call waited for the script, the
        // script would give up after 1000 waits of 0.01 s and exit 0, and the cases that expect a
        // failure would get none.
        std::ofstream(go) << "";
        if (c.failure) {
            EXPECT_TRUE(tk::run_until([&] { return !failures.empty(); }, 10000));
            EXPECT_EQ(failures, std::vector<std::string>{c.failure + dir_.string()});
        } else {
            ASSERT_TRUE(tk::run_until([&] { return fs::exists(done); }, 10000));
            // The script touches done just before its last command, so its end may still be on the
            // way. The condition is never true, which keeps the event loop turning for 300 ms to
            // let a wrongly posted failure arrive.
            tk::run_until([] { return false; }, 300);
            EXPECT_TRUE(failures.empty()) << failures[0];
        }
    }
}

TEST(ProgramFolder, IsTheFolderOfTheTestProgram) {
    EXPECT_EQ(platform::program_folder(), fs::path(TALVENOR_BINARY_DIR) / "tests");
}

TEST(HomeFolder, FromHomeElseThePasswordDatabase) {
    const char* saved = std::getenv("HOME");
    std::string old = saved ? saved : "";
    setenv("HOME", "/some/where", 1);
    EXPECT_EQ(platform::home_folder(), fs::path("/some/where"));
    setenv("HOME", "", 1);
    fs::path from_passwd = getpwuid(getuid())->pw_dir;
    EXPECT_EQ(platform::home_folder(), from_passwd);
    unsetenv("HOME");
    EXPECT_EQ(platform::home_folder(), from_passwd);
    // If HOME was not set at the start, the unsetenv above has already restored that state.
    if (saved) setenv("HOME", old.c_str(), 1);
}

}  // namespace
