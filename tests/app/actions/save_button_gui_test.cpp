#include "app/startup.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/data_folder_fixture.h"
#include "support/mouth_row.h"
#include "support/tk_test.h"

namespace fs = std::filesystem;

namespace {

struct ShownBox {
    std::string title, message;
    bool operator==(const ShownBox&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
    return out << "[" << box.title << "] " << box.message;
}

// The footer's real button on a real Tk under Xvfb, with the real message
// boxes: a timer reads each box as Tk shows it and presses its OK button.
class SaveButtonTest : public SettingsFilesTest {
protected:
    void SetUp() override {
        SettingsFilesTest::SetUp();
        x_server();
        tk::init("app_tests", true);
        settings = default_settings();
        // The footer is packed ahead of the notebook, which start-up builds first.
        build_control_window_top();
        add_bare_mouth_row("", 0.003, 0.013);
        build_footer_and_toolbar();
        tk::update();
    }
    void TearDown() override {
        mouth_rows.clear();
        tk::call({"destroy", "."});
        tk::shutdown();
    }

    // Presses "設定を保存" and answers the boxes it opens.
    std::vector<ShownBox> press_save() {
        EXPECT_EQ(tk::call({footer + ".save", "cget", "-text"}), "設定を保存");
        std::vector<ShownBox> shown;
        answer_boxes(shown);
        tk::call({footer + ".save", "invoke"});
        tk::cancel(poll_timer);
        return shown;
    }
    void answer_boxes(std::vector<ShownBox>& shown) {
        poll_timer = tk::after(50, [this, &shown] {
            const std::string box = ".__tk__messagebox";
            if (tk::call({"winfo", "exists", box}) == "1" && tk::call({"winfo", "ismapped", box}) == "1") {
                shown.push_back({tk::call({"wm", "title", box}), tk::call({box + ".msg", "cget", "-text"})});
                tk::call({box + ".ok", "invoke"});
            }
            answer_boxes(shown);
        });
    }
    tk::TimerId poll_timer = 0;
};

TEST_F(SaveButtonTest, SavesAndTellsTheUserInRealBoxes) {
    EXPECT_EQ(press_save(), (std::vector<ShownBox>{{"保存完了", "設定を保存しました。"}}));
    EXPECT_TRUE(fs::is_regular_file(SETTINGS_PATH));
    EXPECT_EQ(status_var.get(), "設定を保存しました");

    const std::string saved = read_text(SETTINGS_PATH);
    mouth_rows[0]->max_var.set(0.001);
    EXPECT_EQ(press_save(), (std::vector<ShownBox>{{"設定エラー", "口画像 1 の上限は下限より大きくしてください。"}}));
    mouth_rows[0]->max_var.set(0.013);

    fs::create_directories(SETTINGS_TEMP_PATH);
    const auto shown = press_save();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "保存できません");
    EXPECT_TRUE(shown[0].message.starts_with("設定を保存できませんでした。\n\n")) << shown[0].message;
    EXPECT_EQ(read_text(SETTINGS_PATH), saved);
}

}  // namespace
