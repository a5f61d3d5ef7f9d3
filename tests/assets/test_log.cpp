/*
 * Opens the log in one temporary folder on the first call, then returns the whole log so far.
 */
#include "logging/log.h"
#include "picture_files.h"

std::string read_test_log() {
    static TempFolder folder;
    static bool opened = setup_logging({folder.path(), folder.path(), std::nullopt, "Talvenor", "test"});
    EXPECT_TRUE(opened);
    return read_text(folder.path() / "Talvenor.log");
}
