// The few behaviours that need Tk itself, under a private X server.
#include <gmock/gmock.h>

#include <functional>

#include "harness/harness.h"
#include "tk/tk.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { tk::init("tk_tests", true); }
    void TearDown() override { tk::shutdown(); }
    harness::Harness harness_;
};

TEST_F(DisplayTest, BackgroundErrorsGoToStandardErrorNotADialog) {
    testing::internal::CaptureStderr();
    tk::call({"after", "0", std::vector<std::string>{"error", "late Tk failure"}});
    tk::run_until([] { return false; }, 100);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("late Tk failure"));
    // Tk's error dialog would be a toplevel of its own.
    EXPECT_EQ(tk::call({"winfo", "children", "."}), "");
}

TEST_F(DisplayTest, BindingReceivesItsFieldsFromARealEvent) {
    std::string path = ".{a b} [exec touch x]";
    tk::call({"frame", path, "-width", 50, "-height", 50});
    tk::call({"pack", path});
    std::vector<std::vector<std::string>> got;
    tk::bind(path, "<Button-4>", [&](const auto& a) { got.push_back(a); }, {"%W", "%b"});
    tk::bind(path, "<Button-4>", [&](const auto& a) { got.push_back({"second", a.at(0)}); }, {"%x"}, true);
    tk::update();
    tk::call({"event", "generate", path, "<Button-4>", "-x", 7, "-y", 3});
    tk::update();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_THAT(got[0], ElementsAre(path, "4"));
    EXPECT_THAT(got[1], ElementsAre("second", "7"));
    tk::unbind(path, "<Button-4>");
    tk::call({"event", "generate", path, "<Button-4>"});
    tk::update();
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(DisplayTest, TimersDieWithTheMainWindow) {
    bool late_ran = false;
    tk::after(10, [] { tk::call({"destroy", "."}); });
    tk::after(200, [&] { late_ran = true; });
    tk::main_loop();  // returns once the main window is gone
    tk::run_until([&] { return late_ran; }, 400);
    EXPECT_FALSE(late_ran);
    EXPECT_THROW(tk::after(0, [] {}), tk::Error);
    EXPECT_THROW(tk::after_idle([] {}), tk::Error);
}

// Each real dialog ends when the main window goes under it; the caller
// learns that the window is gone, not a failure of the dialog.
TEST_F(DisplayTest, EveryDialogEndsAsClosedWhenTheMainWindowGoesUnderIt) {
    const std::vector<std::pair<const char*, std::function<void()>>> dialogs = {
        {"message box", [] { tk::show_warning("box", "text"); }},
        {"question", [] { tk::ask_yes_no("box", "text"); }},
        {"open file", [] { tk::ask_open_file("file", {{"PNG", {"*.png"}}}); }},
        {"directory", [] { tk::ask_directory("folder"); }},
        {"colour", [] { tk::ask_color("colour", "#00ff00"); }},
    };
    for (const auto& [name, show] : dialogs) {
        SCOPED_TRACE(name);
        tk::after(300, [] { tk::call({"destroy", "."}); });
        EXPECT_THROW(show(), tk::Closed);
        tk::shutdown();
        tk::init("tk_tests", true);
    }
    // With the main window there, a failing dialog is an Error as before.
    try {
        tk::show_dialog({"tk_messageBox", {{"-icon", "no such icon"}}});
        ADD_FAILURE() << "no error";
    } catch (const tk::Closed&) {
        ADD_FAILURE() << "a failure taken for a close";
    } catch (const tk::Error&) {
    }
}

}  // namespace
