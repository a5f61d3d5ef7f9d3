// Time from starting the program to its control window being mapped, each run
// with an empty data folder, and to the first presented preview frame (/0) and
// the first showing the pictures (/1: its mouth drawn), each run with the
// 800x800 base scene of the preview benchmarks; on a private X server without
// a window manager. Prints the median (and mean, spread) over
// the repetitions.
#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

#include "harness/harness.h"
#include "preview_bench.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Compared whole, so a window whose title differs in any character is passed over and the wait
// runs into its deadline.
const char* const TITLE = "Talvenor 1.0.0 TEST19";
harness::Harness* h = nullptr;

bool has_title(Display* dpy, Window w) {
    char* name = nullptr;
    // XFetchName returns 0 for a window without a name; a name it does return is Xlib's allocation
    // and needs XFree.
    bool match = XFetchName(dpy, w, &name) && name && std::string(name) == TITLE;
    if (name) XFree(name);
    return match;
}

// Waits for a MapNotify of a top-level window with the program's title.
std::optional<Window> wait_for_map(Display* dpy, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        // Empties Xlib's own queue before sleeping: poll sees only the socket, so an event already
        // read from it would go unnoticed. The 10 ms limit lets the deadline be checked; an
        // arriving event wakes poll at once.
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && has_title(dpy, ev.xmap.window)) return ev.xmap.window;
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 10);
    }
    return std::nullopt;
}

void BM_StartupToControlWindowMapped(benchmark::State& state) {
    static int run = 0;
    for (auto _ : state) {
        std::unique_ptr<Display, decltype(&XCloseDisplay)> dpy(XOpenDisplay(h->display().c_str()), XCloseDisplay);
        XSelectInput(dpy.get(), DefaultRootWindow(dpy.get()), SubstructureNotifyMask);
        // The server must have the event selection before the program starts, or an early
        // MapNotify could be missed.
        XSync(dpy.get(), False);
        // `run` is static because each repetition calls the function anew, and a repeated name
        // would bring back a used folder.
        auto appdata = h->make_dir("appdata-" + std::to_string(++run));

        auto start = Clock::now();
        harness::Process p = h->start_program(appdata);
        auto window = wait_for_map(dpy.get(), start + 20s);
        auto mapped = Clock::now();
        if (!window) {
            state.SkipWithError("the control window was never mapped");
            break;
        }
        // Set before closing, so shutdown is not counted; waiting for the exit then keeps runs
        // from overlapping.
        state.SetIterationTime(std::chrono::duration<double>(mapped - start).count());

        h->close_window(*window);
        if (p.wait(20s) != 0) {
            state.SkipWithError("the program did not end with status 0 after closing");
            break;
        }
    }
}
// One start per repetition gives the median nine separate samples; more iterations would be
// averaged first.
BENCHMARK(BM_StartupToControlWindowMapped)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_StartupToFirstPreviewFrame(benchmark::State& state) {
    static int run = 0;
    const bool drawn = state.range(0) == 1;
    // For /0 the first present counts; /1 passes over those with 0 or -1 mouth pixels. The pointer
    // goes into the log's vector, which a later read may reallocate, so it is used at once.
    const auto shown = [&](PresentLog& log) -> const Present* {
        for (const Present& p : log.read())
            if (!drawn || p.mouth_pixels > 0) return &p;
        return nullptr;
    };
    for (auto _ : state) {
        std::unique_ptr<Display, decltype(&XCloseDisplay)> dpy(XOpenDisplay(h->display().c_str()), XCloseDisplay);
        XSelectInput(dpy.get(), DefaultRootWindow(dpy.get()), SubstructureNotifyMask);
        XSync(dpy.get(), False);
        const auto scene = h->make_dir("scene-" + std::to_string(++run));
        if (!write_preview_scene(*h, scene, 800)) {
            state.SkipWithError("cannot write the scene");
            break;
        }
        const auto log_file = scene / "presents";
        // The file does not exist yet; read() tries again to open it on later calls.
        PresentLog log(log_file);

        const auto start = Clock::now();
        harness::Process p = start_watched_program(*h, scene, log_file, drawn);
        const auto window = wait_for_map(dpy.get(), start + 20s);
        if (!window || !harness::wait_until([&] { return shown(log) != nullptr; }, 20s)) {
            state.SkipWithError("the control window or the preview frame never came");
            break;
        }
        // The time is the one logged at the present itself, so the polling in wait_until adds
        // nothing to it.
        state.SetIterationTime(std::chrono::duration<double>(shown(log)->at - start).count());

        h->close_window(*window);
        if (p.wait(20s) != 0) {
            state.SkipWithError("the program did not end with status 0 after closing");
            break;
        }
    }
}
BENCHMARK(BM_StartupToFirstPreviewFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    harness::Harness harness;
    // Set before the benchmarks run, as they reach the harness through `h`.
    h = &harness;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
