// Building mouth rows at scale, on a private X server, in the control window
// that start-up's own code builds (no preview thread, no microphone):
// - /settings/N: the window built from settings holding N rows, until its
//   event loop is idle again (what opening a settings file of N rows costs);
// - /bulk/N: a bulk import of a folder of N pictures, from the answered
//   question to the import's closing box and the event loop idle again
//   (10,000 too).
// Prints one time per N (pass --benchmark_filter to pick cases).
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/actions/bulk_import.h"
#include "app/startup.h"
#include "app/tabs/mouth_rows.h"
#include "harness/harness.h"
#include "state/control_vars.h"
#include "state/records.h"
#include "state/settings.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

harness::Harness* h = nullptr;

std::string numbered(const char* stem, long i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%05ld.png", stem, i);
    return name;
}

SettingsData settings_with_rows(long n) {
    SettingsData data = default_settings();
    auto& rows = data["mouth_images"] = SettingsData::array();
    for (long i = 0; i < n; ++i)
        rows.push_back({{"path", "/pictures/" + numbered("mouth", i)}, {"min", 0.001 * double(i)},
                        {"max", 0.001 * double(i + 1)}, {"x", 0}, {"y", -100}, {"width", 80}});
    return data;
}

// A folder of `n` copies of one small PNG.
fs::path picture_folder(long n) {
    static int made = 0;
    const fs::path folder = h->make_dir("pictures-" + std::to_string(++made));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 30, 30, 255));
    const fs::path first = folder / numbered("mouth", 0);
    IMG_SavePNG(s, first.c_str());
    SDL_FreeSurface(s);
    for (long i = 1; i < n; ++i) fs::copy_file(first, folder / numbered("mouth", i));
    return folder;
}

void open_window(const SettingsData& start) {
    tk::init("mouth_rows_bench", true);
    settings = start;
    build_control_window();
    tk::update();
}

void close_window() {
    tk::set_dialog_handler({});
    mouth_rows.clear();
    device_map.clear();
    tk::call({"destroy", "."});
    terminate_portaudio();
    tk::shutdown();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MouthRows_settings(benchmark::State& state) {
    const SettingsData start = settings_with_rows(state.range(0));
    for (auto _ : state) {
        const auto begun = Clock::now();
        open_window(start);
        state.SetIterationTime(seconds_since(begun));
        if (mouth_rows.size() != std::size_t(state.range(0))) state.SkipWithError("rows missing");
        close_window();
    }
}

void BM_MouthRows_bulk(benchmark::State& state) {
    const long n = state.range(0);
    const fs::path folder = picture_folder(n);
    for (auto _ : state) {
        open_window(default_settings());
        mouth_render_mode_var.set("parts");
        bool finished = false;
        Clock::time_point begun;
        tk::set_dialog_handler([&](const tk::DialogRequest& r) {
            if (r.kind == "tk_chooseDirectory") return folder.string();
            if (r.option("-type") == "yesno") {
                begun = Clock::now();
                return std::string("yes");
            }
            if (r.option("-icon") == "info") finished = true;
            return std::string("ok");
        });
        bulk_import_mouth_rows();
        tk::run_until([&] { return finished; }, 3600 * 1000);
        tk::update();
        state.SetIterationTime(seconds_since(begun));
        if (mouth_rows.size() != std::size_t(n)) state.SkipWithError("rows missing");
        close_window();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(500)->Arg(2000)->Arg(5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_MouthRows_settings)->Apply(sizes);
BENCHMARK(BM_MouthRows_bulk)->Apply(sizes)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    harness::Harness harness;
    h = &harness;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
