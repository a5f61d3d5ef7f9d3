// The log of this test process: opened once (the log keeps its first file),
// in a folder that lives until the process ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logging/log.h"
#include "support/files.h"

// Its folder; the first call opens the log there.
inline const std::filesystem::path& test_log_folder() {
    static TempFolder folder;
    static bool opened = setup_logging({folder.path(), folder.path(), std::nullopt, "Talvenor", "test"});
    EXPECT_TRUE(opened);
    return folder.path();
}

inline std::string read_test_log() { return read_text(test_log_folder() / "Talvenor.log"); }
