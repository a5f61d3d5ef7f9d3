/*
 * Exercises the tk wrapper against a live Tcl interpreter: words go in unparsed, C++ callbacks
 * come back as Tcl commands, and their exceptions end up on standard error. Timers and posts run
 * when a test drives the event loop through run_until, update or Tcl_DoOneEvent, so nothing
 * scheduled has run before that call. Where a Tk command such as bind is needed, a recording
 * command registered under its name takes its place. The last test stands apart from the fixture,
 * as it starts Tk itself and expects that to fail.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "tcl_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using CallsTest = TclTest;

// Names that would run, substitute or split if spliced into a script.
const char* const hostile_names[] = {
    "[exec touch x].png", "$HOME.png", "{a b}.png", "a\"b\\c.png", "}{", "{", "a;b\nc", "顔.png", "",
};

// Working inside a fresh folder makes a leak visible: had "[exec touch x].png" been evaluated as
// script, touch would have left a file x there.
TEST_F(CallsTest, HostileNamesRoundTripUntouched) {
    auto cwd = std::filesystem::current_path();
    const TempFolder temp;
    const std::filesystem::path dir = temp.path();
    std::filesystem::current_path(dir);
    for (const char* name : hostile_names) {
        SCOPED_TRACE(name);
        auto v = tk::StringVar::create("picked", name);
        EXPECT_EQ(v.get(), name);
        // Read through Tcl as well as through get(), so a name changed the same way on writing and
        // reading would still show.
        EXPECT_EQ(tk::call({"set", "::picked"}), name);
        EXPECT_EQ(tk::call({"set", "::other", std::string(name)}), name);
        // As the sole element of a list, a name such as "}{" has to be quoted to come back whole
        // from lindex.
        EXPECT_EQ(tk::call({"lindex", std::vector<std::string>{name}, 0}), name);
        EXPECT_THAT(tk::split_list(tk::call({"list", name, "b"})), ElementsAre(name, "b"));
        tk::StringVar::create(tk::unique_name("p"), name).trace_write([] {});
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    // Leaves the folder before `temp` goes out of scope, so later tests in this process do not run
    // inside it.
    std::filesystem::current_path(cwd);
}

TEST_F(CallsTest, ArgumentKindsBecomeTypedObjects) {
    EXPECT_EQ(tk::call({"expr", "1 + 2"}), "3");
    EXPECT_EQ(tk::call({"string", "is", "double", 2.0}), "1");
    // 1LL << 40 needs more than 32 bits; cut down to an int it would print 0 instead of
    // 1099511627776.
    EXPECT_EQ(tk::call({"format", "%s|%s|%s", 7, 1LL << 40, 0.5}), "7|1099511627776|0.5");
    // Three elements, one an unbalanced brace and one empty: joined by plain blanks they would not
    // parse as a list of three.
    EXPECT_EQ(tk::call({"llength", std::vector<std::string>{"a b", "{", ""}}), "3");
    Tcl_Obj* obj = Tcl_NewStringObj("mine", -1);
    // A new Tcl object starts with a count of 0. Holding a reference of the test's own keeps it
    // alive through the call, which may take and release one.
    Tcl_IncrRefCount(obj);
    EXPECT_EQ(tk::call({"string", "length", obj}), "4");
    // Back at 1 means the call kept no reference and did not release the test's.
    EXPECT_EQ(obj->refCount, 1);
    Tcl_DecrRefCount(obj);
}

TEST_F(CallsTest, ErrorsCarryTheResultText) {
    try {
        tk::call({"error", "went wrong"});
        FAIL() << "no error";
    } catch (const tk::Error& e) {
        // The exception's text is exactly the interpreter's result, with no prefix or stack trace
        // added.
        EXPECT_STREQ(e.what(), "went wrong");
    }
    EXPECT_THROW(tk::call({"no_such_command"}), tk::Error);
    // Splitting a malformed list fails with the same exception type as a failing command.
    EXPECT_THROW(tk::split_list("{unbalanced"), tk::Error);
}

// ---- commands and the boundary ----

TEST_F(CallsTest, CommandReceivesArgumentsAsTheyAre) {
    std::vector<std::string> got;
    // With an empty name the wrapper picks one and returns it. The callback gets the words after
    // the command name, hence three and not four below.
    std::string name = tk::command("", [&](const std::vector<std::string>& a) { got = a; });
    tk::call({name, "[exec touch y]", "$x", ""});
    EXPECT_THAT(got, ElementsAre("[exec touch y]", "$x", ""));
    tk::delete_command(name);
    EXPECT_THROW(tk::call({name}), tk::Error);
}

TEST_F(CallsTest, ExceptionInACommandIsReportedAndTheCallSucceeds) {
    std::string name = tk::command([] { throw std::logic_error("boom in callback"); });
    testing::internal::CaptureStderr();
    // The boundary holds inside a Tcl script too: catch sees success.
    EXPECT_EQ(tk::call({"catch", std::vector<std::string>{name, "extra"}}), "0");
    EXPECT_NO_THROW(tk::call({name}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("boom in callback"));
    // An int is no std::exception and has no what() to print, so the report can say no more than
    // that the error is unknown.
    std::string odd = tk::command([] { throw 42; });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(tk::call({odd}));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("unknown"));
}

TEST_F(CallsTest, CommandMayDeleteItselfWhileRunning) {
    std::string name;
    std::string captured = "still here";
    std::string seen;
    // `name` is captured by reference because it is assigned only after the lambda exists;
    // `captured` is a copy stored in the callback itself, so reading it after the deletion would
    // touch freed memory if the callback were destroyed at once.
    name = tk::command([&, captured] {
        tk::delete_command(name);
        seen = captured;  // the callback's state outlives its deletion
    });
    tk::call({name});
    EXPECT_EQ(seen, "still here");
    EXPECT_EQ(tk::call({"info", "commands", name}), "");
}

TEST_F(CallsTest, NamedCommandKeepsItsName) {
    int calls = 0;
    EXPECT_EQ(tk::command("::my_cmd", [&](const auto&) { ++calls; }), "::my_cmd");
    // The unqualified name finds the command too, since it was made in the global namespace.
    tk::call({"my_cmd"});
    EXPECT_EQ(calls, 1);
}

TEST_F(CallsTest, BackgroundErrorsGoToStandardError) {
    testing::internal::CaptureStderr();
    // A script run by `after` has no caller to receive its error, so Tcl treats it as a background
    // error once update() runs the loop.
    tk::call({"after", "0", std::vector<std::string>{"error", "late failure"}});
    tk::update();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("late failure"));
}

// Tk's bind stands in as a command that records what it is given.
struct FakeBind {
    // One entry per bind call, holding its words in order: widget, event sequence, script.
    std::vector<std::vector<std::string>> calls;
    FakeBind() {
        // The command keeps `this`, so the object must stay where it is and outlive the bind calls
        // made through it.
        tk::command("::bind", [this](const std::vector<std::string>& a) { calls.push_back(a); });
    }
};

TEST_F(CallsTest, BindingScriptIsTheCommandAndItsFields) {
    FakeBind fake;
    std::vector<std::string> got;
    tk::bind(".c", "<Button-4>", [&](const auto& a) { got = a; }, {"%D", "%W"});
    ASSERT_EQ(fake.calls.size(), 1u);
    ASSERT_EQ(fake.calls[0].size(), 3u);
    EXPECT_EQ(fake.calls[0][0], ".c");
    EXPECT_EQ(fake.calls[0][1], "<Button-4>");
    auto script = tk::split_list(fake.calls[0][2]);
    ASSERT_THAT(script, ElementsAre(::testing::_, "%D", "%W"));
    // Run it as Tk would after substituting the fields as list elements.
    tk::call({"eval", std::vector<std::string>{script[0], "120", ".c [exec touch x]"}});
    // "120" stands for %D and ".c [exec touch x]" for %W; the second arrives as one argument, its
    // blanks and brackets untouched.
    EXPECT_THAT(got, ElementsAre("120", ".c [exec touch x]"));

    // The last argument asks to add to the binding. Tk reads a leading '+' in the script as
    // append, where a plain script would replace what is bound.
    tk::bind(".c", "<Button-4>", [](const auto&) {}, {}, true);
    EXPECT_EQ(fake.calls[1][2].front(), '+');
    // Binding an empty script is how Tk removes a binding, so unbind shows up as a third recorded
    // call.
    tk::unbind(".c", "<Button-4>");
    EXPECT_THAT(fake.calls[2], ElementsAre(".c", "<Button-4>", ""));
    // The binding's commands went with it.
    EXPECT_EQ(tk::call({"info", "commands", script[0]}), "");
}

TEST_F(CallsTest, ReplacingABindingDeletesTheOldCommand) {
    FakeBind fake;
    tk::bind(".c", "<Enter>", [](const auto&) {});
    std::string first = tk::split_list(fake.calls[0][2])[0];
    tk::bind(".c", "<Enter>", [](const auto&) {});
    // The script starts with the command's "::" and not with '+', so this is a replacement.
    EXPECT_EQ(fake.calls[1][2].front(), ':');
    // Without this deletion, rebinding the same event over and over would pile up commands in the
    // interpreter.
    EXPECT_EQ(tk::call({"info", "commands", first}), "");
}

// ---- timers ----

TEST_F(CallsTest, TimersFireInOrderAndCancelledOnesNever) {
    std::vector<std::string> order;
    tk::after(30, [&] { order.push_back("late"); });
    tk::TimerId dropped = tk::after(10, [&] { order.push_back("cancelled"); });
    tk::after(5, [&] { order.push_back("early"); });
    tk::after_idle([&] { order.push_back("idle"); });
    tk::TimerId idle_dropped = tk::after_idle([&] { order.push_back("cancelled idle"); });
    tk::cancel(dropped);
    tk::cancel(idle_dropped);
    tk::cancel(dropped);  // twice: ignored
    // Neither 0 nor 999999 is an id handed out here; cancelling an unknown id does nothing.
    tk::cancel(0);
    tk::cancel(999999);
    EXPECT_TRUE(tk::run_until([&] { return order.size() == 3; }, 2000));
    // Three callbacks are left after the cancellations. Waiting another 100 ms, well past the
    // dropped timer's 10 ms, would let a cancelled one appear as a fourth.
    EXPECT_FALSE(tk::run_until([&] { return order.size() > 3; }, 100));
    // Idle calls wait for a quiet moment, so only the timers' order is fixed.
    std::erase(order, "idle");
    EXPECT_THAT(order, ElementsAre("early", "late"));
}

TEST_F(CallsTest, ThrowingTimerIsReportedAndLaterOnesRun) {
    bool later = false;
    tk::after(0, [] { throw std::runtime_error("timer failed"); });
    tk::after(1, [&] { later = true; });
    // Capturing may start after the timers are set, because they cannot fire until run_until
    // drives the loop.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(tk::run_until([&] { return later; }, 2000));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("timer failed"));
}

TEST_F(CallsTest, TimerMayCancelItselfAndScheduleAnother) {
    int runs = 0;
    tk::TimerId self = 0;
    // `self` is captured by reference, so the callback sees the id assigned after it was made. The
    // first run makes `runs` 1, cancels the timer already firing, which must do no harm, and
    // schedules a second that makes it 2.
    self = tk::after(0, [&] {
        ++runs;
        tk::cancel(self);
        if (runs < 3) self = tk::after(0, [&] { ++runs; });
    });
    EXPECT_TRUE(tk::run_until([&] { return runs == 2; }, 2000));
}

TEST_F(CallsTest, RunUntilTimesOut) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tk::run_until([] { return false; }, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(CallsTest, ShutdownDropsPendingTimers) {
    bool ran = false;
    tk::after(0, [&] { ran = true; });
    tk::after_idle([&] { ran = true; });
    tk::shutdown();
    // A fresh interpreter is needed for update() to have a loop to run; a callback that outlived
    // the old one would set `ran` here.
    tk::init("tk_tests", false);
    tk::update();
    EXPECT_FALSE(ran);
}

// ---- poster ----

TEST_F(CallsTest, PostsFromSeveralThreadsRunInPostingOrder) {
    constexpr int threads = 4, per_thread = 500;
    // Filled without a lock, since posted callbacks run on the thread that drives the loop and not
    // on the posting threads. Order is checked per thread, because how the four interleave is not
    // fixed.
    std::vector<std::vector<int>> seen(threads);
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                ASSERT_TRUE(tk::post([&, t, i] {
                    seen[t].push_back(i);
                    ++total;
                }));
        });
    EXPECT_TRUE(tk::run_until([&] { return total == threads * per_thread; }, 10000));
    // Joined before the ASSERT lines below: one that failed would return from the test, and
    // destroying a thread that is still joinable ends the process.
    for (auto& p : posters) p.join();
    EXPECT_TRUE(tk::run_until([&] { return total == threads * per_thread; }, 10000));
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(CallsTest, PostWakesABlockedLoop) {
    bool ran = false;
    std::thread poster([&] {
        // The pause gives the main thread time to block in its wait first, so the post has to wake
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tk::post([&] { ran = true; });
    });
    // A single blocking wait returns because the post alerts the notifier.
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    poster.join();
    // The event that ended the wait need not have run the callback, so whatever is left runs here.
    tk::update();
    EXPECT_TRUE(ran);
}

TEST_F(CallsTest, PostsAfterCloseAreDropped) {
    std::vector<int> ran;
    EXPECT_TRUE(tk::post([&] { ran.push_back(1); }));
    tk::close_poster();
    // Starts as true so that the false expected below can come only from the refused post.
    bool from_thread = true;
    std::thread([&] { from_thread = tk::post([&] { ran.push_back(3); }); }).join();
    EXPECT_FALSE(tk::post([&] { ran.push_back(2); }));
    EXPECT_FALSE(from_thread);
    tk::update();
    // Closing refuses new posts from either thread, but the one accepted earlier still runs.
    EXPECT_THAT(ran, ElementsAre(1));
}

TEST_F(CallsTest, ThrowingPostIsReportedAndTheNextRuns) {
    bool next = false;
    tk::post([] { throw std::runtime_error("posted failure"); });
    tk::post([&] { next = true; });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(tk::run_until([&] { return next; }, 2000));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("posted failure"));
}

// ---- dialogs ----

TEST_F(CallsTest, DialogsGoToTheHandler) {
    std::vector<tk::DialogRequest> asked;
    tk::set_dialog_handler([&](const tk::DialogRequest& r) {
        asked.push_back(r);
        // The braces and blank in the path show that an answer is handed back as it is, not split
        // as a Tcl list.
        return r.kind == "tk_messageBox" ? std::string("yes") : std::string("/tmp/{a b}.png");
    });
    tk::show_error("Title", "Message [exec touch z]", ".");
    EXPECT_TRUE(tk::ask_yes_no("Q", "Sure?"));
    EXPECT_EQ(tk::ask_open_file("Open", {{"PNG image", {"*.[pP][nN][gG]"}}, {"All files", {"*"}}}),
              "/tmp/{a b}.png");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, "tk_messageBox");
    EXPECT_EQ(asked[0].option("-icon"), "error");
    EXPECT_EQ(asked[0].option("-type"), "ok");
    EXPECT_EQ(asked[0].option("-message"), "Message [exec touch z]");
    EXPECT_EQ(asked[0].option("-parent"), ".");
    // An option the request does not carry reads as empty instead of throwing.
    EXPECT_EQ(asked[0].option("-absent"), "");
    EXPECT_EQ(asked[1].option("-type"), "yesno");
    EXPECT_EQ(asked[2].kind, "tk_getOpenFile");
    // The file types are a nested list: rows of a label and a list of patterns. The brackets in
    // "*.[pP][nN][gG]" must survive both levels without being run as a command.
    auto rows = tk::split_list(asked[2].option("-filetypes"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(tk::split_list(rows[0]), ElementsAre("PNG image", ::testing::_));
    EXPECT_THAT(tk::split_list(tk::split_list(rows[0])[1]), ElementsAre("*.[pP][nN][gG]"));
    EXPECT_THAT(tk::split_list(rows[1]), ElementsAre("All files", "*"));
}

TEST_F(CallsTest, WithoutAHandlerTheRealCommandRuns) {
    // A stand-in for the Tk command shows what it is called with.
    std::vector<std::string> args;
    tk::command("::tk_chooseColor", [&](const std::vector<std::string>& a) { args = a; });
    tk::ask_color("Colour", "#00ff00", ".top");
    EXPECT_THAT(args, ElementsAre("-parent", ".top", "-title", "Colour", "-initialcolor", "#00ff00"));
    // An empty colour leaves -initialcolor out altogether, and the parent falls back to the main
    // window.
    tk::ask_color("Colour", "");
    EXPECT_THAT(args, ElementsAre("-parent", ".", "-title", "Colour"));
}

}  // namespace

namespace {

TEST_F(CallsTest, InterpreterSpeaksUtf8AndHasNoArguments) {
    EXPECT_EQ(tk::call({"encoding", "system"}), "utf-8");
    EXPECT_EQ(tk::call({"set", "::argv"}), "");
    EXPECT_EQ(tk::call({"set", "::argc"}), "0");
}

TEST_F(CallsTest, CharacterOutsideTheBmpDoesNotCrash) {
    // Tcl 8.6 may hand such a name back changed; it must only not break.
    auto v = tk::StringVar::create("emoji", "face\xF0\x9F\x98\x80.png");
    std::string back = v.get();
    // rfind from position 0 tests for a prefix, so the part that Tcl may change is not compared.
    EXPECT_EQ(back.rfind("face", 0), 0u);
    EXPECT_NO_THROW(tk::call({"file", "exists", back}));
}

}  // namespace

namespace {

TEST_F(CallsTest, ReadingAnOptionLeavesAReadyObjectAlive) {
    Tcl_Obj* rows = Tcl_NewStringObj("{PNG {*.png}}", -1);
    Tcl_IncrRefCount(rows);
    tk::DialogRequest request{"tk_getOpenFile", {{"-filetypes", rows}}};
    EXPECT_EQ(request.option("-filetypes"), "{PNG {*.png}}");
    // Read twice on purpose: if the first read released a reference, the object would be freed and
    // this one would touch dead memory.
    EXPECT_EQ(request.option("-filetypes"), "{PNG {*.png}}");
    // The request is still alive here, so a count of 1 also shows that it holds no reference of
    // its own; the caller must keep the object alive while the request is in use.
    EXPECT_EQ(rows->refCount, 1);
    Tcl_DecrRefCount(rows);
}

}  // namespace

namespace {

TEST(InitWithoutDisplay, TkStartFailsAsAnError) {
    // Tk takes its X display from this variable when given no other, so without it the start has
    // to fail.
    unsetenv("DISPLAY");
    try {
        tk::init("tk_tests", true);
        ADD_FAILURE() << "Tk started without a display";
    } catch (const tk::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("display"));
    }
    // Shutting down after a failed start must work as well, and leaves no interpreter behind.
    tk::shutdown();
    EXPECT_EQ(tk::interp(), nullptr);
}

}  // namespace
