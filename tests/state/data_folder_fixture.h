// A data folder and an open log for the whole test process, and a fixture
// that empties the folder before each test and reads only its own records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "logging/log.h"
#include "state/settings.h"
#include "support/files.h"

inline std::filesystem::path g_base;  // APPDATA of this process
inline std::filesystem::path g_home;

// One data folder and one open log for the whole process, made by the first
// test that needs them (only those tests' processes get them), removed when
// the process ends.
inline void use_process_data_folder() {
    static const struct DataFolder {
        DataFolder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "tvsetXXXXXX").string();
            g_base = ::mkdtemp(pattern.data());
            g_home = g_base / "home";
            std::filesystem::create_directories(g_home);
            ::setenv("APPDATA", (g_base / "appdata").c_str(), 1);
            setup_data_folder(g_home);
            EXPECT_TRUE(setup_logging(LogSetup{DATA_DIR, g_home, std::nullopt, "Talvenor", "1.0.0 TEST19"}));
        }
        ~DataFolder() { std::filesystem::remove_all(g_base); }
    } folder;
}

// Each test starts with an empty data folder and reads only its own records.
class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_process_data_folder();
        for (const auto& entry : std::filesystem::directory_iterator(DATA_DIR))
            if (entry.path().filename() != "Talvenor.log") std::filesystem::remove_all(entry.path());
        log_offset = std::filesystem::file_size(LOG_PATH);
    }
    std::string new_log() const { return read_text(LOG_PATH).substr(log_offset); }
    // "LEVEL | message" of each record written since the test began.
    std::vector<std::string> new_records() const {
        static const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| (\w+ \| .*))");
        std::vector<std::string> out;
        std::istringstream lines(new_log());
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, record)) out.push_back(m[1]);
        }
        return out;
    }
    std::uintmax_t log_offset = 0;
};
