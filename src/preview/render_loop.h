// The preview thread: it owns SDL video and the preview window and draws 60
// frames per second from the render-state snapshot until shutdown_event.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "preview/blink.h"
#include "preview/drawing.h"
#include "preview/geometry.h"
#include "preview/mouth_choice.h"
#include "preview/pictures.h"
#include "preview/vowel_choice.h"
#include "state/snapshot.h"

inline constexpr double PREVIEW_FPS = 60.0;

// What the loop keeps from frame to frame; only the preview thread touches it.
struct PreviewLoopState {
    PictureSlots pictures;
    BlinkState blink;
    MouthChoiceState mouth_choice;
    std::optional<VowelState> vowel;  // made by the vowel step's first run
    PreviewRect character_rect;
    std::optional<PreviewRect> display_character_rect;
    DrawCaches caches;
};

// The state before the first frame; `now` in monotonic seconds.
PreviewLoopState make_preview_loop_state(double now);

// Seconds of the monotonic clock.
double monotonic_seconds();

// The frame's copy of `shared`, taken under state_lock, with the blink
// interval bounded to 1 <= min <= max <= 600.
SharedSettings copy_frame_settings();
void clamp_blink_intervals(SharedSettings& frame);

// Everything one frame draws, worked out before its events and composition.
struct FrameValues {
    SharedSettings settings;
    FrameMouth mouth;
    Picture active_full_character;
    ShownVowel active_vowel;
    bool blink_active = false;
};

// The frame's steps up to the composition: the reload (when `reload`), the
// character rectangle, the mouth-row choice and row mouth, the blink, the
// vowel choice and vowel picture. Reads volume, adjust_mode and
// adjust_mouth_index; posts the vowel label to the main thread.
FrameValues prepare_frame(PreviewLoopState& state, bool reload, SharedSettings frame, double now);
// What a prepared frame draws on the 800x600 surface; where its character
// slot goes is kept in `state` for the next frame's editing.
FramePlan plan_prepared_frame(PreviewLoopState& state, const FrameValues& values);

// When the next frame may start: 1/60 s after the previous wait ended, or
// now when the frame ran late (a late frame is not made up).
double next_frame_deadline(double previous_wait_end, double now);

// The render loop (once per process); a failure to open the window is logged
// as "Preview起動失敗" and ends it quietly, other errors escape.
void run_preview();
// The thread body: run_preview inside a guard that logs
// "Previewスレッドで予期しないエラー" and posts the status text
// "プレビュー起動エラー：ログを確認してください".
void run_preview_safely();

// A detached thread that can be asked whether its body is still running.
class DaemonThread {
public:
    void start(std::function<void()> body);
    bool alive() const { return alive_ && alive_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> alive_;
};

extern DaemonThread preview_thread;
// Starts preview_thread ("PreviewThread") on run_preview_safely.
void start_preview_thread();
