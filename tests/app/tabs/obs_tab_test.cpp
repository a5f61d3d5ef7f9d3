// The OBS and other tabs under Xvfb: their widgets, the background choice
// reaching the snapshot, the OBS help and the log-folder button.
#include "app/tabs/obs_tab.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/startup.h"
#include "app/window.h"
#include "logging/log.h"
#include "placement/background.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/files.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A temporary home with the data folder in it, a log beside it and a
// stand-in xdg-open first on PATH that records its arguments.
struct Folders {
    Folders() {
        // mkdtemp writes the final name over the trailing X characters, so the pattern has to be a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "tv_obs_XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        fs::create_directories(base / "bin");
        fs::create_directories(base / "log");
        args = base / "args";
        // The script writes to a temporary name and then renames it. The rename happens in one
        // step, so a test waiting for the file never reads it half written. Each argument takes a
        // line of its own, which shows how many were passed.
        std::ofstream(base / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << args.string()
                                                 << ".tmp\"\nmv \"" << args.string() << ".tmp\" \"" << args.string()
                                                 << "\"\n";
        // The stream above is a temporary and is closed at the end of its statement, so the script
        // is complete before it is made executable.
        fs::permissions(base / "bin" / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((base / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        ::setenv("APPDATA", (base / "appdata").c_str(), 1);
        setup_data_folder(base);
        setup_logging({base / "log", base, std::nullopt, "Talvenor", "test"});
    }
    ~Folders() { fs::remove_all(base); }
    // Reads the file afresh on each call, so the text includes lines written since the last one.
    std::string log() const { return read_text(base / "log" / "Talvenor.log"); }
    fs::path base, args;
};

class ObsTabTest : public TkTest {
protected:
    void SetUp() override {
        x_server();
        // Created by the first test and shared by the later ones, so the environment and the log
        // are set up once. A test that removes something from these folders must put it back.
        static Folders folders;
        this->folders = &folders;
        TkTest::SetUp();
        // The colour is a global that the tests change. It is reset before the build because the
        // swatch takes its first colour from it.
        current_background_color = {0, 255, 0};
        build_control_window_top();
        build_obs_and_other_tabs();
        reload_event.clear();
        // Answers dialogs at once, so no modal box holds up a test. The colour answer is read when
        // the dialog opens, so a test can change it between two presses; an empty text stands for
        // a cancelled chooser.
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            return r.kind == "tk_chooseColor" ? color_answer : std::string("ok");
        });
        tk::update();
    }
    static std::string cget(const std::string& widget, const char* option) {
        return tk::call({widget, "cget", option});
    }
    // The widgets come in packing order, so tests can name them by position.
    static std::vector<std::string> children(const std::string& widget) {
        return tk::split_list(tk::call({"pack", "slaves", widget}));
    }
    static std::string swatch() { return cget(background_preview, "-background"); }
    // Writing the variable changes only the text shown. The virtual event is what Tk sends after a
    // choice from the list, and it is what makes the colour change.
    void pick(const char* name) {
        background_name_var.set(name);
        tk::call({"event", "generate", background_combo, "<<ComboboxSelected>>"});
        tk::update();
    }

    Folders* folders = nullptr;
    std::string color_answer;
};

TEST_F(ObsTabTest, ObsTabWidgets) {
    const auto rows = children(obs_tab);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], background_frame);
    EXPECT_EQ(cget(background_frame, "-text"), "背景");
    EXPECT_EQ(cget(rows[1], "-text"), "OBSで使う方法を見る");

    const auto row = children(background_row);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(cget(row[0], "-text"), "背景色");
    EXPECT_EQ(row[1], background_combo);
    EXPECT_EQ(row[2], background_preview);
    EXPECT_EQ(cget(row[3], "-text"), "好きな色");
    EXPECT_THAT(tk::split_list(cget(background_combo, "-values")),
                ElementsAre("グリーン", "ブルー", "黒", "白", "カスタム"));
    EXPECT_EQ(cget(background_combo, "-state"), "readonly");
    EXPECT_EQ(tk::call({background_combo, "get"}), "グリーン");
    EXPECT_EQ(cget(background_preview, "-text"), "      ");
    // The start colour 0, 255, 0 written as two hex digits for each channel.
    EXPECT_EQ(swatch(), "#00ff00");
    EXPECT_EQ(cget(children(background_frame).back(), "-text"),
              "キャラに緑が多い場合は青背景、青が多い場合は緑背景がおすすめです。");
}

TEST_F(ObsTabTest, OtherTabWidgets) {
    // The tools and reset groups have builders of their own; only the
    // order of this tab's own rows is checked.
    const auto rows = children(other_tab);
    // Checked with ASSERT because the positions and the range from the third row on would run past
    // the end of a shorter list.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], info_frame);
    EXPECT_EQ(rows[1], log_frame);
    EXPECT_EQ(std::count_if(rows.begin() + 2, rows.end(),
                            [](const std::string& w) { return cget(w, "-text") == "使い方を見る"; }),
              1);
    const auto info = children(info_frame);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(cget(info[0], "-text"), "Talvenor 1.0.0 TEST19");
    EXPECT_EQ(cget(info[1], "-text"), "設定保存先：\n" + SETTINGS_PATH.string());
    const auto log = children(log_frame);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(cget(log[0], "-text"), "問題が起きた場合の情報を自動的に保存します。");
    EXPECT_EQ(cget(log[1], "-text"), "ログフォルダを開く");
}

TEST_F(ObsTabTest, PresetsFromTheListReachTheSnapshot) {
    // The cases build on one another. The custom entry has no colour of its own and keeps the
    // white set just before it, so moving it changes what it should expect.
    struct Case {
        const char* name;
        RgbColor rgb;
        const char* swatch;
    } cases[] = {
        {"ブルー", {0, 0, 255}, "#0000ff"},
        {"黒", {0, 0, 0}, "#000000"},
        {"白", {255, 255, 255}, "#ffffff"},
        // No preset of that name: colour, swatch and snapshot stay.
        {"カスタム", {255, 255, 255}, "#ffffff"},
        {"グリーン", {0, 255, 0}, "#00ff00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.name);
        EXPECT_EQ(current_background_color, c.rgb);
        EXPECT_EQ(shared.background_color, c.rgb);
        EXPECT_EQ(swatch(), c.swatch);
        EXPECT_EQ(tk::call({background_combo, "get"}), c.name);
    }
    // The background is drawn behind the pictures, so a new colour asks for no reload of them.
    EXPECT_FALSE(reload_event.is_set());
}

// Only a choice from the list applies a preset. A write from code, such as the one that shows the
// custom name, must not replace the colour.
TEST_F(ObsTabTest, SettingTheNameFromCodeChangesNoColour) {
    background_name_var.set("黒");
    tk::update();
    EXPECT_EQ(tk::call({background_combo, "get"}), "黒");
    EXPECT_EQ(current_background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(swatch(), "#00ff00");
}

TEST_F(ObsTabTest, CustomColourFromTheChooser) {
    const std::string button = children(background_row)[3];
    // Starting from blue and not from the default green shows that the chooser opens with the
    // current colour, and makes a cancelled choice easy to tell from a reset.
    pick("ブルー");

    color_answer = "";  // cancelled: nothing changes, not even the name
    tk::call({button, "invoke"});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "tk_chooseColor");
    EXPECT_EQ(requests[0].option("-title"), "背景色を選択");
    EXPECT_EQ(requests[0].option("-initialcolor"), "#0000ff");
    EXPECT_EQ(background_name_var.get(), "ブルー");
    EXPECT_EQ(current_background_color, (RgbColor{0, 0, 255}));

    // Pure green from the chooser is still a custom colour.
    color_answer = "#00ff00";
    tk::call({button, "invoke"});
    EXPECT_EQ(background_name_var.get(), "カスタム");
    EXPECT_EQ(tk::call({background_combo, "get"}), "カスタム");
    EXPECT_EQ(current_background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(shared.background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(swatch(), "#00ff00");

    color_answer = "#123abc";
    tk::call({button, "invoke"});
    // The chooser starts from the last custom colour and not from the preset chosen earlier.
    EXPECT_EQ(requests.back().option("-initialcolor"), "#00ff00");
    // The text is split into pairs of hex digits: 12, 3a and bc.
    EXPECT_EQ(shared.background_color, (RgbColor{0x12, 0x3a, 0xbc}));
    EXPECT_EQ(swatch(), "#123abc");
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(ObsTabTest, ObsHelpShowsTheSameBoxEachTime) {
    const std::string button = children(obs_tab)[1];
    tk::call({button, "invoke"});
    // Pressed a second time to show that the help can be opened again and that its text does not
    // change.
    tk::call({button, "invoke"});
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.kind, "tk_messageBox");
        EXPECT_EQ(r.option("-icon"), "info");
        EXPECT_EQ(r.option("-type"), "ok");
        EXPECT_EQ(r.option("-title"), "OBSで使う方法");
        EXPECT_EQ(r.option("-message"),
                  "1. OBSの「ソース」で＋を押す\n\n"
                  "2.「ウィンドウキャプチャ」を追加\n\n"
                  "3.「Talvenor - OBS Preview」を選択\n\n"
                  "4. 背景を消す場合は、ソースを右クリック → フィルタ\n\n"
                  "5.「クロマキー」を追加\n\n"
                  "※ キャラクターと背景が同じ色だと、その部分まで透明になる場合があります。");
    }
}

TEST_F(ObsTabTest, LogFolderButtonOpensTheDataFolder) {
    // A file left by an earlier run would end the wait below at once. Removing one that does not
    // exist is no error.
    fs::remove(folders->args);
    tk::call({children(log_frame)[1], "invoke"});
    // The opener is a separate process and may finish well after the button's command returns, so
    // the test waits for its file.
    EXPECT_TRUE(harness::wait_until([&] { return fs::exists(folders->args); }, std::chrono::seconds(10)));
    // Comparing the whole file shows that the folder was the only argument, given as an absolute
    // path.
    EXPECT_EQ(read_text(folders->args), fs::absolute(DATA_DIR).string() + "\n");
    EXPECT_TRUE(requests.empty());
}

TEST_F(ObsTabTest, LogFolderThatIsGoneGivesAnErrorBox) {
    fs::remove_all(DATA_DIR);
    // The log is shared by the tests of this fixture, so only what is added after this length is
    // searched.
    const std::size_t before = folders->log().size();
    tk::call({children(log_frame)[1], "invoke"});
    // Put back before the first check, because a failing ASSERT leaves the test early and later
    // tests need the folder.
    fs::create_directories(DATA_DIR);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].option("-icon"), "error");
    EXPECT_EQ(requests[0].option("-title"), "フォルダを開けません");
    // The expected reason comes from the C library at run time, so the check does not depend on
    // the wording of the system's messages.
    EXPECT_THAT(requests[0].option("-message"), HasSubstr(std::strerror(ENOENT)));
    EXPECT_THAT(folders->log().substr(before), HasSubstr("ERROR | ログフォルダを開けません"));
}

}  // namespace
