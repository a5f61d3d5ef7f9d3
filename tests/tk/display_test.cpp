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

TEST_F(DisplayTest, WhatIsMadeForAWindowGoesWithItHoweverItGoes) {
    std::vector<std::string> order;
    tk::command("::record", [&](const std::vector<std::string>& a) { order.push_back(a.at(0)); });
    struct Case {
        const char* name;
        const char* destroyed;  // what is destroyed; none: the window's own command destroys it
        std::vector<std::string> order;
    };
    for (const Case& c :
         {Case{"the window itself", ".top.w", {"handler", "<Destroy> binding"}},
          Case{"its parent", ".top", {"handler", "<Destroy> binding", "parent's handler"}},
          Case{"its own command", nullptr, {"handler", "<Destroy> binding", "the command ran to its end"}}}) {
        SCOPED_TRACE(c.name);
        order.clear();
        tk::call({"toplevel", ".top"});
        tk::call({"frame", ".top.w", "-width", 20, "-height", 20});
        tk::call({"pack", ".top.w"});
        tk::update();
        tk::on_destroy(".top.w", [&] { order.push_back("handler"); });
        tk::on_destroy(".top", [&] { order.push_back("parent's handler"); });
        const std::string closer = tk::command_for(".top.w", [&] {
            tk::call({"destroy", ".top.w"});
            order.push_back("the command ran to its end");
        });
        tk::call({"bind", ".top.w", "<Destroy>", "::record {<Destroy> binding}"});
        // Other structure events run nothing.
        tk::call({".top.w", "configure", "-width", 30});
        tk::call({"pack", "forget", ".top.w"});
        tk::update();
        EXPECT_TRUE(order.empty());
        EXPECT_EQ(tk::call({"info", "commands", closer}), closer);

        if (c.destroyed) tk::call({"destroy", c.destroyed});
        else tk::call({closer});
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(tk::call({"info", "commands", closer}), "");
        tk::call({"destroy", ".top"});
    }
    EXPECT_THROW(tk::on_destroy(".no_such_window", [] {}), tk::Error);
    const std::string commands = tk::call({"info", "commands"});
    EXPECT_THROW(tk::command_for(".no_such_window", [] {}), tk::Error);
    EXPECT_EQ(tk::call({"info", "commands"}), commands);
}

// The interpreter going away takes its windows without running their
// handlers, which would find no interpreter to work in.
TEST_F(DisplayTest, NoHandlerRunsWhileTheInterpreterIsDeleted) {
    bool ran = false;
    tk::call({"toplevel", ".top"});
    tk::on_destroy(".top", [&] { ran = true; });
    testing::internal::CaptureStderr();
    tk::shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(ran);
    tk::init("tk_tests", true);
}

// A click and a key as the X server delivers them: queued behind what is
// pending.
void click_and_type(const std::string& button, const std::string& entry) {
    for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
        tk::call({"event", "generate", button, event, "-when", "tail"});
    tk::call({"focus", "-force", entry});
    tk::call({"event", "generate", entry, "<KeyPress-a>", "-when", "tail"});
}

TEST_F(DisplayTest, HeldInputReachesNoWindowWhileTimersAndDrawingGoOn) {
    int clicks = 0;
    tk::call({"button", ".b", "-text", "b", "-command", tk::command([&] { ++clicks; })});
    tk::call({"entry", ".e"});
    tk::call({"pack", ".b", ".e"});
    tk::update();

    tk::hold_user_input(true);
    click_and_type(".b", ".e");
    bool timer_ran = false;
    tk::after(0, [&] { timer_ran = true; });
    tk::call({".b", "configure", "-text", "busy"});
    tk::update();
    EXPECT_TRUE(timer_ran);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(tk::call({".e", "get"}), "");

    tk::hold_user_input(false);
    click_and_type(".b", ".e");
    tk::update();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tk::call({".e", "get"}), "a");
}

// What typing through an input method needs: a window made to wait for it
// gets its context when it takes the focus, and not before.
TEST_F(DisplayTest, ADeferredInputContextComesWithTheFirstFocus) {
    tk::call({"entry", ".plain"});
    tk::call({"entry", ".deferred"});
    tk::defer_input_context(".deferred");
    tk::call({"pack", ".plain", ".deferred"});
    tk::update();
    if (!tk::has_input_context(".plain")) GTEST_SKIP() << "the display has no input method";
    EXPECT_FALSE(tk::has_input_context(".deferred"));
    tk::call({"focus", "-force", ".deferred"});
    tk::update();
    EXPECT_TRUE(tk::has_input_context(".deferred"));
    tk::call({"event", "generate", ".deferred", "<KeyPress-b>", "-when", "tail"});
    tk::update();
    EXPECT_EQ(tk::call({".deferred", "get"}), "b");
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
