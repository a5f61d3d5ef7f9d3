#include "preview/render_loop.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "logging/log.h"
#include "preview/editing.h"
#include "preview/window_control.h"
#include "preview/window_icon.h"
#include "state/control_vars.h"
#include "tk/tk.h"
#include "voice/capture.h"
#include "voice/vowel.h"

DaemonThread preview_thread;

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PreviewLoopState make_preview_loop_state(double now) {
    PreviewLoopState s;
    s.mouth_choice = make_mouth_choice_state(now);
    return s;
}

void clamp_blink_intervals(SharedSettings& frame) {
    frame.blink_min_interval = std::max(1.0, std::min(600.0, frame.blink_min_interval));
    frame.blink_max_interval = std::max(frame.blink_min_interval, std::min(600.0, frame.blink_max_interval));
}

SharedSettings copy_frame_settings() {
    SharedSettings frame;
    {
        std::lock_guard lock(state_lock);
        frame = shared;
    }
    clamp_blink_intervals(frame);
    return frame;
}

FrameValues prepare_frame(PreviewLoopState& state, bool reload, SharedSettings frame, double now) {
    if (reload) {
        state.caches = {};  // their sources are being replaced: give back their copies first
        reload_pictures(state.pictures, frame);
        // Loading may take long: the blink schedule starts from its end.
        now = monotonic_seconds();
        restart_blink_schedule(state.blink, any_blink_picture(state.pictures), frame.blink_min_interval,
                               frame.blink_max_interval, now, random_uniform);
    }
    const PictureSlots& pictures = state.pictures;
    state.character_rect =
        character_rect_for(pictures.character ? std::optional<Size>(size_of(pictures.character)) : std::nullopt);

    FrameValues v;
    std::vector<bool> loaded;
    for (const Picture& p : pictures.loaded_mouth_images) loaded.push_back(p != nullptr);
    choose_mouth_row(state.mouth_choice, frame.mouth_images, loaded, volume.load(), adjust_mode.load(),
                     adjust_mouth_index.load(), now);
    v.mouth = prepare_row_mouth(state.mouth_choice.current_active_index, pictures, frame.mouth_images,
                                state.character_rect, state.caches);

    v.blink_active = blink_step(state.blink,
                                {frame.blink_render_mode, frame.blink_test_display, frame.blink_min_interval,
                                 frame.blink_max_interval, pictures.loaded_blink_character != nullptr,
                                 any_picture(pictures.loaded_full_blink_vowel_images)},
                                now, random_uniform);

    VowelStepResult vowel =
        choose_vowel(state.vowel,
                     {frame.vowel_mode_enabled, frame.vowel_adjust_mode, vowel_key_from_name(frame.vowel_adjust_key),
                      frame.vowel_silence_threshold, frame.vowel_sensitivity, volume.load()},
                     now, estimate_vowel_from_audio);
    // A closed poster drops the post; the label simply stays as it was.
    if (vowel.post) tk::post([text = *vowel.post] { vowel_live_var.set(text); });
    v.active_vowel = vowel.active_vowel;
    v.active_full_character = select_vowel_picture(frame, pictures, v.active_vowel, state.character_rect,
                                                   state.caches, v.mouth);
    v.settings = std::move(frame);
    return v;
}

FramePlan plan_prepared_frame(PreviewLoopState& state, const FrameValues& v) {
    FramePlan plan = plan_frame(v.settings, state.pictures, v.mouth, v.active_full_character, v.active_vowel,
                                v.blink_active, state.caches);
    trim_caches(state.caches, plan);
    state.display_character_rect = plan.display_rect;
    return plan;
}

double next_frame_deadline(double previous_wait_end, double now) {
    return std::max(previous_wait_end + 1.0 / PREVIEW_FPS, now);
}

namespace {

void sdl_check(int result, const char* what) {
    if (result != 0) throw TracedError(std::string(what) + ": " + SDL_GetError());
}

template <class T>
T* sdl_check(T* result, const char* what) {
    if (!result) throw TracedError(std::string(what) + ": " + SDL_GetError());
    return result;
}

// The preview window and its 800x600 drawing surface, kept in the window's
// own pixel format so that showing a frame needs no conversion.
struct Display {
    SDL_Window* window = nullptr;
    Picture screen;
    // The frame last drawn. The window surface it went to is marked by its
    // userdata pointing here; SDL replaces the surface, pixels and all, when
    // the window is resized, and the new one comes unmarked.
    FramePlan shown;
};

void close_display(Display& d) {
    d.screen.reset();
    if (d.window) SDL_DestroyWindow(d.window);
    d = {};
}

Display open_display(std::pair<int, int> position) {
    Display d;
    try {
        d.window = sdl_check(SDL_CreateWindow(PREVIEW_TITLE, position.first, position.second, PREVIEW_WIDTH,
                                              PREVIEW_HEIGHT, SDL_WINDOW_RESIZABLE),
                             "SDL_CreateWindow");
        Uint32 format = sdl_check(SDL_GetWindowSurface(d.window), "SDL_GetWindowSurface")->format->format;
        d.screen = adopt_surface(
            SDL_CreateRGBSurfaceWithFormat(0, PREVIEW_WIDTH, PREVIEW_HEIGHT, SDL_BITSPERPIXEL(format), format),
            "SDL_CreateRGBSurfaceWithFormat");
    } catch (...) {
        close_display(d);
        throw;
    }
    return d;
}

// Draws straight into the window while it has the surface's size; otherwise
// into the surface, stretched smoothly over the window. A window that still
// holds this very frame is only presented again.
void show_frame(Display& d, PreviewLoopState& state, const FrameValues& values) {
    SDL_Surface* out = sdl_check(SDL_GetWindowSurface(d.window), "SDL_GetWindowSurface");
    FramePlan plan = plan_prepared_frame(state, values);
    if (out->userdata != &d.shown || !(plan == d.shown)) {
        out->userdata = nullptr;  // a frame that fails half-drawn is not kept as shown
        if (out->w == PREVIEW_WIDTH && out->h == PREVIEW_HEIGHT) {
            draw_plan(out, plan);
        } else {
            draw_plan(d.screen.get(), plan);
            // The smooth stretch needs 32-bit pixels; other displays get a plain one.
            sdl_check(d.screen->format->BytesPerPixel == 4
                          ? SDL_SoftStretchLinear(d.screen.get(), nullptr, out, nullptr)
                          : SDL_BlitScaled(d.screen.get(), nullptr, out, nullptr),
                      "SDL_SoftStretchLinear");
        }
        d.shown = std::move(plan);
        out->userdata = &d.shown;
    }
    sdl_check(SDL_UpdateWindowSurface(d.window), "SDL_UpdateWindowSurface");
}

void wait_until(double deadline) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(deadline))));
}

}  // namespace

void run_preview() {
    const std::pair<int, int> position = initial_preview_window_pos;
    sdl_check(SDL_Init(SDL_INIT_VIDEO), "SDL_Init");

    Display display;
    try {
        display = open_display(position);
        set_windows_window_icon(display.window, PREVIEW_TITLE);
    } catch (const std::exception& e) {
        log_exception("Preview起動失敗", e);
        return;
    }

    double wait_end = monotonic_seconds();
    PreviewLoopState state = make_preview_loop_state(wait_end);
    EditingState editing;
    reload_event.set();

    // An error inside a frame leaves the window showing its last frame and
    // SDL started: the thread guard reports it.
    while (!shutdown_event.is_set()) {
        // Tested and cleared before the copy, so that a change synced after
        // the copy always leads to one more reload.
        bool reload = reload_event.test_and_clear();
        FrameValues values = prepare_frame(state, reload, copy_frame_settings(), monotonic_seconds());
        handle_preview_events(editing, {values.settings, values.mouth.mouth_rect, state.display_character_rect},
                              display.window);
        show_frame(display, state, values);

        wait_end = next_frame_deadline(wait_end, monotonic_seconds());
        wait_until(wait_end);
    }

    // SDL reports no failure when it closes a window or shuts down.
    close_display(display);
    SDL_Quit();
}

void run_preview_safely() {
    try {
        run_preview();
    } catch (const std::exception& e) {
        log_exception("Previewスレッドで予期しないエラー", e);
        std::printf("\n[Talvenor] Preview error: %s\n", e.what());
        std::fflush(stdout);
        tk::post([] { status_var.set("プレビュー起動エラー：ログを確認してください"); });
    }
}

void DaemonThread::start(std::function<void()> body) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    alive_ = alive;
    std::thread([alive, body = std::move(body)] {
        run_thread_body(body);
        alive->store(false);
    }).detach();
}

void start_preview_thread() {
    preview_thread.start([] {
        pthread_setname_np(pthread_self(), "PreviewThread");
        run_preview_safely();
    });
}
