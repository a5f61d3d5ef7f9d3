// The whole program with settings files far larger or wider than its own:
// it opens at once, tells what it could not read, and changes no file it
// did not mean to write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "harness/harness.h"
#include "state/settings.h"
#include "support/colliding_keys.h"
#include "support/files.h"
#include "support/program_screens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const CONTROL_TITLE = "Talvenor 1.0.0 TEST19";
const char* const PREVIEW = "Talvenor - OBS Preview";

// What shows a file untouched: the same inode, size and change time.
std::string identity(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

bool shown(const harness::Harness& h, unsigned long window) {
    return harness::wait_until([&] { auto i = h.window_info(window); return i && i->viewable; }, 10s);
}

TEST(LargeSettingsProgram, ASettingsFileOf300MegabytesOpensWithTheBackupsBox) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    // The defaults' shape with a long list of numbers, as a damaged or
    // crafted file holds it: read whole, it took 5.6 GB and ended the start.
    {
        std::ofstream out(scene.data / "settings.json", std::ios::binary);
        out << R"({"first_run_completed": true, "mouth_images": [0)";
        std::string chunk;
        for (int i = 0; i < (1 << 19); ++i) chunk += ",0";
        for (int i = 0; i < 300; ++i) out << chunk;
        out << "]}";
    }
    ASSERT_GT(fs::file_size(scene.data / "settings.json"), 300u << 20);
    const std::string backup = R"({"first_run_completed": true, "mouth_x": 33})";
    write_text(scene.data / "settings_backup.json", backup);
    const std::string settings_before = identity(scene.data / "settings.json");

    scene.program = h.start_program(scene.appdata);
    auto box = h.wait_for_window("設定をバックアップから復旧しました", 10s);
    ASSERT_TRUE(box) << scene.program.output();
    ASSERT_TRUE(shown(h, *box));
    const long peak = peak_memory_kb(scene.program.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 500'000) << peak;
    h.close_window(*box);

    scene.control = h.wait_for_window(CONTROL_TITLE, 15s);
    ASSERT_TRUE(scene.control) << scene.program.output();
    ASSERT_TRUE(shown(h, *scene.control));
    ASSERT_TRUE(reach_program()) << scene.program.output();
    EXPECT_EQ(send_to_program("set mouth_x_var"), "33");
    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(15s), 0) << scene.program.output();

    EXPECT_EQ(identity(scene.data / "settings.json"), settings_before);
    EXPECT_EQ(read_text(scene.data / "settings_backup.json"), backup);
    const std::string log = read_text(scene.data / "Talvenor.log");
    EXPECT_NE(log.find("| ERROR | settings.json 読み込み失敗\nTracedError: ファイルが大きすぎます（8 MBまで）: "),
              std::string::npos)
        << log;
    fs::remove(scene.data / "settings.json");
}

// A settings object of many keys beyond the defaults.
struct Keys {
    std::string text;
    std::size_t count;
    std::string last;
};
struct WideFile {
    const char* name;
    Keys (*make)();
};

class WideSettingsProgram : public ::testing::TestWithParam<WideFile> {};

TEST_P(WideSettingsProgram, OpensAndSavesAtOnce) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    const auto [object, keys, last] = GetParam().make();
    std::string stored = object;
    stored.insert(1, R"("first_run_completed": true, "mouth_x": 33, )");
    write_settings_text(scene, stored);

    // Hang guards: each takes well under a second, and took 16 to 27 s
    // while every key was looked up by a scan of the members before it, and
    // over a minute while keys of one hash value shared a bucket.
    scene.program = h.start_program(scene.appdata);
    auto preview = h.wait_for_window(PREVIEW, 10s);
    ASSERT_TRUE(preview) << scene.program.output();
    scene.control = h.wait_for_window(CONTROL_TITLE, 1s);
    ASSERT_TRUE(scene.control) << scene.program.output();
    ASSERT_TRUE(reach_program()) << scene.program.output();
    EXPECT_EQ(send_to_program("set mouth_x_var"), "33");

    // Saving reads settings.json again to keep it as the backup.
    send_to_program("after idle {.footer.save invoke}");
    auto saved = h.wait_for_window("保存完了", 10s);
    ASSERT_TRUE(saved) << scene.program.output();
    ASSERT_TRUE(shown(h, *saved));
    h.close_window(*saved);
    const nlohmann::ordered_json kept = load_json_dict(scene.data / "settings_backup.json");
    EXPECT_EQ(kept.size(), keys + 2);
    EXPECT_EQ(kept.back(), 0);
    EXPECT_EQ((--kept.end()).key(), last);
    const nlohmann::ordered_json written = load_json_dict(scene.data / "settings.json");
    EXPECT_EQ(written.size(), 36u);
    EXPECT_EQ(written["mouth_x"], 33);

    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(15s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "Talvenor.log").find("| ERROR |"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WideSettingsProgram,
    ::testing::Values(WideFile{"HundredThousandKeys", [] { return Keys{wide_object(100000), 100000, "k99999"}; }},
                      // 90,000 keys of one std::hash value, 3.3 MB.
                      WideFile{"KeysOfOneHashValue",
                               [] {
                                   const std::vector<std::string> keys = colliding_keys(300);
                                   const std::size_t hash = std::hash<std::string>{}(keys[0]);
                                   for (const std::string& key : keys)
                                       EXPECT_EQ(std::hash<std::string>{}(key), hash) << key;
                                   return Keys{colliding_keys_object(300), keys.size(), keys.back()};
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
