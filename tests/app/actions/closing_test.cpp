/*
 * Runs the program's closing sequence against a real render loop, a preview thread that has
 * already ended, and one that never ends. The tests share the globals the sequence works on:
 * status variable, calibration flag, shutdown event and preview thread. close_everything returns
 * at once and the Tk loop then carries the wait, so a test has to run that loop before it looks at
 * the outcome. What happened is read back from elapsed time and from the log file in the fixture
 * directory.
 */
#include "app/actions/closing.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <thread>

#include "app/actions/loudness_calibration.h"
#include "harness/harness.h"
#include "logging/log.h"
#include "preview/picture_fixtures.h"
#include "preview/render_loop.h"
#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The search resumes one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Logging starts before Tk and writes into the fixture directory, where the tests read it back. A
// failed ASSERT_TRUE here returns from this helper alone; the calling test goes on.
void start_control_window(const FixtureDir& dir, bool with_tk) {
    ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    tk::init("closing_test", with_tk);
    status_var = tk::StringVar::create("status_var", "準備完了");
    vowel_live_var = tk::StringVar::create("vowel_live_var", "判定: -");
}

TEST(ClosingSequence, WaitsForTheRenderLoopToEndThenDestroysTheControlWindow) {
    harness::Harness h;
    FixtureDir dir;
    start_control_window(dir, true);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    IMG_Init(IMG_INIT_PNG);
    start_preview_thread();
    ASSERT_TRUE(h.wait_for_window("Talvenor - OBS Preview", 10s));

    calibration_running = true;
    auto start = Clock::now();
    close_everything();
    EXPECT_FALSE(calibration_running);
    // Raised again so that a second run of the sequence would show itself by clearing the flag.
    calibration_running = true;
    close_everything();  // a second request does nothing
    EXPECT_TRUE(calibration_running);
    EXPECT_EQ(status_var.get(), "終了しています...");
    EXPECT_TRUE(shutdown_event.is_set());
    tk::main_loop();  // returns once the control window is destroyed
    auto took = Clock::now() - start;

    EXPECT_FALSE(preview_thread.alive());
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(tk::post([] {}));  // the poster was closed before the window went
    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| INFO | 終了処理開始"), 1);
    EXPECT_EQ(count_of(log, "| INFO | 正常終了"), 1);
    EXPECT_LT(log.find("終了処理開始"), log.find("正常終了"));
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(ClosingSequence, AThreadThatHasAlreadyEndedIsNoticedAtTheFirstPoll) {
    harness::Harness h;
    FixtureDir dir;
    start_control_window(dir, true);
    preview_thread.start([] {});
    // The thread must be gone before the clock starts, so that the time measured is the first
    // poll's delay alone.
    ASSERT_TRUE(harness::wait_until([] { return !preview_thread.alive(); }, 2s));

    auto start = Clock::now();
    close_everything();
    tk::main_loop();
    auto took = Clock::now() - start;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 400ms);
    EXPECT_EQ(count_of(read_text(dir.file("Talvenor.log")), "正常終了"), 1);
}

TEST(ClosingSequenceDeathTest, APreviewThreadThatDoesNotEndEndsTheProcessWithStatusZeroAfterThreeSeconds) {
    FixtureDir dir;
    auto start = Clock::now();
    // The statement runs in a child process, so its exit leaves this one alive to read the log.
    // Status 3 would mean ten seconds of event loop passed without the forced exit.
    EXPECT_EXIT(
        {
            start_control_window(dir, false);
            // Stands in for a render loop stuck inside the graphics layer.
            preview_thread.start([] {
                for (;;) std::this_thread::sleep_for(1h);
            });
            close_everything();
            tk::run_until([] { return false; }, 10000);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
    auto took = Clock::now() - start;
    EXPECT_GT(took, 3s);
    EXPECT_LT(took, 4500ms);

    const std::string log = read_text(dir.file("Talvenor.log"));
    EXPECT_EQ(count_of(log, "| INFO | 終了処理開始"), 1);
    EXPECT_EQ(count_of(log, "| WARNING | Preview終了タイムアウト"), 1) << log;
    EXPECT_EQ(count_of(log, "正常終了"), 0);
}

}  // namespace
