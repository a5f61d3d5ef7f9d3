#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// A scratch folder and a stand-in xdg-open first on PATH that records its
// arguments, one per line.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("platform_folders_" + std::to_string(::getpid()));
        cwd_ = fs::current_path();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                                 << (dir_ / "args").string() << ".tmp\"\nmv \""
                                                 << (dir_ / "args").string() << ".tmp\" \""
                                                 << (dir_ / "args").string() << "\"\n";
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fs::current_path(cwd_);
        fs::remove_all(dir_);
    }
    std::string recorded_args() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(dir_ / "args") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(dir_ / "args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_, cwd_;
    std::string old_path_;
};

TEST_F(FoldersTest, OpensTheFolderWithItsNameAsOneArgument) {
    fs::path folder = dir_ / "$HOME [exec touch x] `touch y` {a b} a\"b\\c; 顔";
    fs::create_directories(folder);
    fs::current_path(dir_);
    platform::open_folder(folder);
    EXPECT_EQ(recorded_args(), folder.string() + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "y"));
}

TEST_F(FoldersTest, RelativeFolderIsPassedAbsolute) {
    // A name like an option must not reach xdg-open as one.
    fs::create_directories(dir_ / "--help");
    fs::current_path(dir_);
    platform::open_folder("--help");
    EXPECT_EQ(recorded_args(), (dir_ / "--help").string() + "\n");
}

TEST_F(FoldersTest, MissingFolderOrAFileFailsWithTheSystemText) {
    try {
        platform::open_folder(dir_ / "deleted");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    std::ofstream(dir_ / "file") << "x";
    EXPECT_THROW(platform::open_folder(dir_ / "file"), platform::Error);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(FoldersTest, MissingFileManagerFails) {
    setenv("PATH", (dir_ / "empty").string().c_str(), 1);
    try {
        platform::open_folder(dir_);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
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
    if (saved) setenv("HOME", old.c_str(), 1);
}

}  // namespace
