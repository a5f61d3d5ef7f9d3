/*
 * Checks the preview's frame work from its pure parts up to the running thread. Interval bounds
 * and pacing are tested as plain functions, then the snapshot copy is raced against syncs. Single
 * frames are prepared against small generated pictures, and finally the whole loop runs on a
 * thread. The loop tests talk to that thread through global events, the shared snapshot, a status
 * variable and the log file, so their fixture has to reset or replace these before a thread
 * starts.
 */
#include "preview/render_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "logging/log.h"
#include "picture_fixtures.h"
#include "preview/window_control.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "tk/tcl_fixture.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

TEST(FrameCopy, BlinkIntervalsAreBounded) {
    struct Case {
        double min, max, want_min, want_max;
    };
    // Both bounds are held to 1 to 600, and the maximum is then raised to the minimum if it lies
    // below it. So 0.2 and 0.1 both become 1, 700 and 900 both become 600, and 5 with 3 becomes 5
    // and 5. A negative minimum is lifted to 1 while its valid maximum of 2.5 stays.
    const Case cases[] = {
        {0.2, 0.1, 1.0, 1.0}, {700, 900, 600.0, 600.0}, {5.0, 3.0, 5.0, 5.0},
        {3.0, 7.0, 3.0, 7.0}, {1.0, 600.0, 1.0, 600.0}, {-4.0, 2.5, 1.0, 2.5},
    };
    for (const Case& c : cases) {
        SharedSettings frame;
        frame.blink_min_interval = c.min;
        frame.blink_max_interval = c.max;
        clamp_blink_intervals(frame);
        EXPECT_EQ(frame.blink_min_interval, c.want_min) << c.min << " " << c.max;
        EXPECT_EQ(frame.blink_max_interval, c.want_max) << c.min << " " << c.max;
    }
}

// The preview thread's copy while the main thread syncs the snapshot.
class FrameCopyDuringSyncs : public TclTest {
protected:
    // The order matters: the variables are seeded from the settings, and the snapshot is then
    // filled for the first time before a test syncs into it.
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
        create_control_variables();
        fill_shared_settings_first();
    }
    void TearDown() override {
        shared = SharedSettings{};
        TclTest::TearDown();
    }
};

TEST_F(FrameCopyDuringSyncs, EachCopyIsOneWholeSyncWithItsIntervalBounded) {
    // Writes one number into three fields, so a copy mixing two syncs gives itself away. The
    // number travels through the maximum interval, which is itself bounded, so generations must
    // stay within 1 to 600 to be read back unchanged; the test uses 10 to 309.
    const auto sync_generation = [](int generation) {
        const std::string mark = "g" + std::to_string(generation);
        character_path_var.set(mark);
        vowel_adjust_key_var.set(mark);
        blink_min_interval_var.set(0.25);  // bounded to 1 in every copy
        blink_max_interval_var.set(double(generation));
        sync_shared_settings();
    };
    // The first marked sync happens before the thread exists. Otherwise an early copy could hold
    // the initial snapshot, whose path doesn't match its interval, and be counted as torn.
    sync_generation(10);
    std::atomic<bool> done{false};
    std::atomic<int> copies{0}, torn{0};
    std::thread preview([&] {
        while (!done) {
            const SharedSettings frame = copy_frame_settings();
            // Rebuilds the expected mark from the copy itself, so the thread needs no knowledge of
            // which generation is current. With a maximum of 42.0 both strings would have to read
            // "g42".
            const std::string mark = "g" + std::to_string(int(frame.blink_max_interval));
            if (frame.character_path != mark || frame.vowel_adjust_key != mark || frame.blink_min_interval != 1.0)
                ++torn;
            ++copies;
        }
    });
    for (int generation = 11; generation < 310; ++generation) sync_generation(generation);
    // The flag has to be set before the join, because the thread leaves its loop only when it sees
    // it.
    done = true;
    preview.join();
    // Without at least one copy, a torn count of zero would prove nothing.
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST(FramePacing, EachWaitEndsASixtiethAfterThePreviousOneAndLateFramesAreNotMadeUp) {
    const double step = 1.0 / 60.0;
    // The deadline is the later of the previous end plus a sixtieth and the present time. After an
    // end at 10.0 that is about 10.0167 for work finished at 10.001, but 10.05 for work finished
    // at 10.05.
    EXPECT_DOUBLE_EQ(next_frame_deadline(10.0, 10.001), 10.0 + step);
    EXPECT_DOUBLE_EQ(next_frame_deadline(10.0, 10.0 + step), 10.0 + step);
    EXPECT_DOUBLE_EQ(next_frame_deadline(10.0, 10.05), 10.05);  // late: no wait, no catching up

    // Sixty frames of 5 ms work take one second; one slow frame shifts the rest.
    double end = 0.0;
    // Work of 5 ms fits within the 16.7 ms step, so each end lies exactly one step after the last
    // and the work time doesn't add up.
    for (int i = 0; i < 60; ++i) end = next_frame_deadline(end, end + 0.005);
    EXPECT_NEAR(end, 1.0, 1e-9);
    // Work of 0.1 s overruns the step, so this frame ends at 1.0 + 0.1 = 1.1. The next one is
    // paced from 1.1, not from the old grid.
    end = next_frame_deadline(end, end + 0.1);
    EXPECT_NEAR(next_frame_deadline(end, end + 0.005), 1.1 + step, 1e-9);
}

class PrepareFrame : public testing::Test {
protected:
    // Volume and the adjust values are globals that outlive a test, so they are set here beside
    // the frame. The odd picture sizes, 301 by 451, make the rounding of a centred rectangle
    // visible.
    void SetUp() override {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        screen = make_picture({PREVIEW_WIDTH, PREVIEW_HEIGHT});
        frame.background_color = {0, 255, 0};
        frame.character_path = dir.png("c.png", {301, 451}, {0, 0, 255});
        frame.mouth_images = {{.path = dir.png("m.png", {20, 10}, {255, 0, 0}), .x = 0, .y = 100, .width = 20}};
        volume = 0.0;
        adjust_mode = false;
        adjust_mouth_index = 0;
    }
    void TearDown() override { adjust_mode = false; }

    FixtureDir dir;
    Picture screen;
    SharedSettings frame;
};

TEST_F(PrepareFrame, TheFirstFrameLoadsAndLaterFramesKeepThePictures) {
    PreviewLoopState state = make_preview_loop_state(100.0);
    EXPECT_EQ(state.character_rect, (PreviewRect{0, 0, 1, 1}));

    FrameValues v = prepare_frame(state, true, frame, 100.0);
    // The numbers fit a centre of (400, 300) with half sizes rounded down: 400 - 150 = 250 and 300
    // - 225 = 75. The 10 by 10 picture below lands at 395, 295 by the same rule.
    EXPECT_EQ(state.character_rect, (PreviewRect{250, 75, 301, 451}));
    Picture character = state.pictures.character;
    ASSERT_TRUE(character);

    // The path changes while the reload flag stays false, so the old picture must survive the next
    // call. Only the call with the flag set picks up the new path.
    frame.character_path = dir.png("other.png", {10, 10}, {1, 1, 1});
    v = prepare_frame(state, false, frame, 100.1);
    EXPECT_EQ(state.pictures.character, character);  // no reload: nothing decoded
    v = prepare_frame(state, true, frame, 100.2);
    EXPECT_EQ(size_of(state.pictures.character), (Size{10, 10}));
    EXPECT_EQ(state.character_rect, (PreviewRect{395, 295, 10, 10}));
}

TEST_F(PrepareFrame, PinnedRowMouthIsPlacedFromTheCharacterCentreAndDrawn) {
    adjust_mode = true;
    PreviewLoopState state = make_preview_loop_state(0.0);
    FrameValues v = prepare_frame(state, true, frame, 0.0);
    ASSERT_TRUE(v.mouth.mouth_rect);
    // The mouth's offset of (0, 100) is added to the centre (400, 300), giving a mouth centre of
    // (400, 400). Half of 20 by 10 is then taken off, which leaves 390, 395.
    EXPECT_EQ(*v.mouth.mouth_rect, (PreviewRect{390, 395, 20, 10}));
    draw_plan(screen.get(), plan_prepared_frame(state, v));
    EXPECT_TRUE(near(pixel_at(screen.get(), 400, 400), {255, 0, 0}, 1));
    EXPECT_TRUE(near(pixel_at(screen.get(), 400, 300), {0, 0, 255}, 1));
    EXPECT_EQ(state.display_character_rect, (PreviewRect{250, 75, 301, 451}));
}

TEST_F(PrepareFrame, AReloadRestartsTheBlinkScheduleAndEndsABlink) {
    frame.blink_path = dir.png("b.png", {30, 30}, {255, 255, 0});
    frame.blink_min_interval = 2.0;
    frame.blink_max_interval = 4.0;
    PreviewLoopState state = make_preview_loop_state(0.0);
    // Stands for a blink that would stay visible practically forever, so a zero afterwards can
    // only come from the reload.
    state.blink.blink_visible_until = 1e12;
    double before = monotonic_seconds();
    prepare_frame(state, true, frame, before);
    double after = monotonic_seconds();
    ASSERT_TRUE(state.blink.next_blink_time);
    // The schedule adds 2 to 4 seconds to some moment during the call. Clock readings on both
    // sides give bounds that hold whichever moment that was.
    EXPECT_GE(*state.blink.next_blink_time, before + 2.0);
    EXPECT_LE(*state.blink.next_blink_time, after + 4.0);
    EXPECT_EQ(state.blink.blink_visible_until, 0.0);

    // With no blink picture left there is nothing to schedule, so a reload must empty the time set
    // above rather than keep it.
    frame.blink_path.clear();
    prepare_frame(state, true, frame, monotonic_seconds());
    EXPECT_FALSE(state.blink.next_blink_time);
}

TEST_F(PrepareFrame, OnlyEyesClosedWholePicturesStillScheduleBlinksInPartsMode) {
    frame.full_blink_vowel_paths[index_of(VowelKey::u)] = dir.png("e.png", {30, 30}, {9, 9, 9});
    PreviewLoopState state = make_preview_loop_state(0.0);
    prepare_frame(state, true, frame, monotonic_seconds());
    EXPECT_TRUE(state.blink.next_blink_time);
}

// The render loop itself, on SDL's dummy video driver (no X server needed).
class RenderLoop : public testing::Test {
protected:
    void SetUp() override {
        // The driver name must be in the environment before the render loop starts SDL. The events
        // are cleared at the end because an earlier test may have left them set.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
        tk::init("render_loop_test", false);
        status_var = tk::StringVar::create("status_var", "準備完了");
        vowel_live_var = tk::StringVar::create("vowel_live_var", "判定: -");
        shutdown_event.clear();
        reload_event.clear();
    }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

    std::string log() const {
        std::ifstream in(dir.path() / "Talvenor.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    FixtureDir dir;
};

TEST_F(RenderLoop, ShutdownBeforeTheFirstFrameOpensAndClosesTheWindowAndQuitsSdl) {
    shutdown_event.set();
    run_preview();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(reload_event.is_set());  // set by the prologue, never consumed
    EXPECT_EQ(log().find("ERROR"), std::string::npos);
}

TEST_F(RenderLoop, RunsFramesUntilShutdownAndConsumesReloadRequests) {
    {
        // The lock lives in its own block so that it is released before the render thread starts
        // and needs the snapshot.
        std::lock_guard lock(state_lock);
        shared.character_path = dir.png("c.png", {50, 50}, {0, 0, 255});
    }
    DaemonThread thread;
    thread.start(run_preview_safely);
    ASSERT_TRUE(tk::run_until([] { return !reload_event.is_set(); }, 5000)) << "the first frame never ran";
    reload_event.set();
    ASSERT_TRUE(tk::run_until([] { return !reload_event.is_set(); }, 5000));
    EXPECT_TRUE(thread.alive());
    shutdown_event.set();
    ASSERT_TRUE(tk::run_until([&] { return !thread.alive(); }, 5000));
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
    EXPECT_EQ(status_var.get(), "準備完了");
}

TEST_F(RenderLoop, AGraphicsStartFailureIsLoggedAndShownOnTheStatusLine) {
    // Replaces the dummy driver chosen in the fixture, and does so before the thread starts
    // because SDL reads the name when its video part starts.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    DaemonThread thread;
    thread.start(run_preview_safely);
    EXPECT_TRUE(tk::run_until([] { return status_var.get() == "プレビュー起動エラー：ログを確認してください"; }, 5000));
    EXPECT_TRUE(tk::run_until([&] { return !thread.alive(); }, 5000));
    EXPECT_NE(log().find("| ERROR | Previewスレッドで予期しないエラー"), std::string::npos) << log();
}

TEST_F(RenderLoop, AnErrorInsideAFrameEndsTheLoopThroughTheGuard) {
    {
        std::lock_guard lock(state_lock);
        // Starts from an empty snapshot, since the global may still carry a character path from an
        // earlier test.
        shared = {};
        shared.vowel_mode_enabled = true;
        shared.vowel_render_mode = "full";
        shared.full_vowel_paths[index_of(VowelKey::closed)] = dir.png("f.png", {10, 10}, {0, 255, 255});
        // A width of 8000 scales the 10 by 10 picture to 8000 by 8000. At four bytes a pixel that
        // is 256,000,000 bytes, well over the cap of 128 MiB, or 134,217,728 bytes.
        shared.full_vowel_transforms[index_of(VowelKey::closed)] = {0, 0, 8000};
    }
    // An 8000x8000 scaling is within the picture limit, but not within the
    // memory left to this process: the frame fails.
    MemoryCap cap(128ul << 20);
    DaemonThread thread;
    thread.start(run_preview_safely);
    EXPECT_TRUE(tk::run_until([] { return status_var.get() == "プレビュー起動エラー：ログを確認してください"; }, 5000));
    EXPECT_TRUE(tk::run_until([&] { return !thread.alive(); }, 5000));
    const std::string text = log();
    EXPECT_NE(text.find("| ERROR | Previewスレッドで予期しないエラー"), std::string::npos) << text;
    EXPECT_EQ(text.find("スレッド内エラー"), std::string::npos);
    // The failed path leaves SDL started and skips the epilogue.
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
