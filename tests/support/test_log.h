// The log of this test process: opened once (the log keeps its first file),
// in a folder that lives until the process ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "logging/log.h"
#include "support/files.h"

inline std::string read_test_log() {
    static TempFolder folder;
    static bool opened = setup_logging({folder.path(), folder.path(), std::nullopt, "Talvenor", "test"});
    EXPECT_TRUE(opened);
    return read_text(folder.path() / "Talvenor.log");
}
