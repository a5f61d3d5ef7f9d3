// The whole program's tools window, driven through Tk's send: opening it
// leaves the values its sliders cannot show as they were stored, and
// "読み込み" tells of a presets.json that holds no presets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness/harness.h"
#include "support/files.h"
#include "support/program_screens.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Starts the whole program on stored settings, works it through Tk's send and reads back what it
// shows or saves. `start` has to come first; `open_tools_window` then invokes the button and
// compares the root's children before and after, giving the new one with the tools title or "".
// `saved` presses save, answers the box and parses settings.json, so values are judged by what
// reaches the disk. Tear-down closes the program and expects exit code 0.
std::string open_tools_window() {
    const std::string before = send_to_program("winfo children .");
    send_to_program("[find_widget . Button -text 便利機能を開く] invoke");
    for (const std::string& w : tk::split_list(send_to_program("winfo children .")))
        if (before.find(w) == std::string::npos && send_to_program("wm title " + w) == "Talvenor - 便利機能")
            return w;
    return "";
}

class ToolsWindowProgram : public ::testing::Test {
protected:
    // The settings are written before the program starts, because they are what it is to load.
    void start(const json& stored) {
        write_settings(scene, stored);
        ASSERT_TRUE(start_and_reach(h, scene));
    }
    void TearDown() override {
        tk::shutdown();
        // Empty when the program's window was never found, in which case there is nothing to
        // close.
        if (scene.control) h.close_window(*scene.control);
        EXPECT_EQ(scene.program.wait(std::chrono::seconds(10)), 0) << scene.program.output();
    }
    json saved() {
        // Saving ends in a box that waits for an answer, so the press is sent without waiting for
        // it to finish; the file is read only once the box has been answered.
        send_later("[find_widget . Button -text 設定を保存] invoke");
        EXPECT_EQ(answer_box().title, "保存完了");
        return json::parse(read_text(scene.data / "settings.json"));
    }

    harness::Harness h;
    // Made from `h`, so it must stay declared after it.
    ProgramScene scene = program_scene(h);
};

TEST_F(ToolsWindowProgram, OpeningItLeavesWhatItsSlidersCannotShow) {
    start({{"vowel_silence_threshold", 0.05},
           {"vowel_sensitivity", 3.0},
           {"mouth_width", 400},
           {"mouth_images", {{{"path", ""}, {"min", 0.0}, {"max", 0.1}, {"x", 0}, {"y", 0}, {"width", 400}}}}});
    ASSERT_FALSE(open_tools_window().empty());
    const json first = saved();
    EXPECT_EQ(first["vowel_silence_threshold"], 0.05);
    EXPECT_EQ(first["vowel_sensitivity"], 3.0);
    EXPECT_EQ(first["mouth_width"], 400);
    EXPECT_EQ(first["mouth_images"][0]["width"], 400);

    // The vowel tab's spin box emptied, as a user does to type, with the
    // window open and while another one opens.
    const std::string spin_box = send_to_program("find_widget . TSpinbox -textvariable vowel_silence_threshold_var");
    ASSERT_FALSE(spin_box.empty());
    send_to_program(spin_box + " delete 0 end");
    ASSERT_FALSE(open_tools_window().empty());
    // Opening another tools window must leave the emptied field empty and not put a number back
    // under the user's typing.
    EXPECT_EQ(send_to_program("set vowel_silence_threshold_var"), "");
    send_to_program(spin_box + " insert 0 0.0005");
    EXPECT_EQ(send_to_program("set vowel_silence_threshold_var"), "0.0005");
    EXPECT_EQ(saved()["vowel_silence_threshold"], 0.0005);
}

TEST_F(ToolsWindowProgram, LoadingFromAPresetsFileThatHoldsNoPresetsIsTold) {
    start({{"obs_mode", false}});
    const fs::path presets = scene.data / "presets.json";
    struct Case {
        const char* name;
        const char* bytes;  // none: a folder
    };
    for (const Case& c : {Case{"a folder", nullptr}, Case{"a list", R"([{"obs_mode": true}])"},
                          Case{"a text", R"("朝")"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(presets);
        // Each turn begins with a good file, so the window opens with 朝 on offer. The file is
        // replaced only afterwards, and the load button meets the bad one.
        write_text(presets, R"({"朝": {"obs_mode": true}})");
        const std::string win = open_tools_window();
        ASSERT_FALSE(win.empty());
        const std::string combo = send_to_program("find_widget " + win + " TCombobox -state readonly");
        ASSERT_EQ(send_to_program(combo + " get"), "朝");
        fs::remove(presets);
        if (c.bytes) write_text(presets, c.bytes);
        else fs::create_directory(presets);

        send_later("[find_widget " + win + " Button -text 読み込み] invoke");
        const Told told = answer_box(win);
        EXPECT_EQ(told.title, "プリセットを読み込めません");
        EXPECT_TRUE(told.text.starts_with("プリセットを読み込めませんでした。\n\n")) << told.text;
        EXPECT_EQ(send_to_program(combo + " cget -values"), "");
        EXPECT_EQ(send_to_program(combo + " get"), "");
        // The list case does contain obs_mode true, so a 0 here shows that nothing from the file
        // was applied.
        EXPECT_EQ(send_to_program("set obs_mode_var"), "0");
        EXPECT_EQ(send_to_program("set status_var"), "準備完了");
        send_to_program("destroy " + win);
    }
}

}  // namespace
