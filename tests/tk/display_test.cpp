// The few behaviours that need Tk itself, under a private X server.
#include <gmock/gmock.h>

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

}  // namespace
