// Writing the JSON files: a presets file of some 3 MB (a thousand presets
// of the default settings) saved whole, as each preset command does, and a
// preset of lists nested 200 deep whose indented text would take some
// 80 MB, which no read would take; each with the most heap the save holds
// beyond what was in use before it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <new>

#include "state/presets.h"
#include "state/settings.h"
#include "support/files.h"

namespace {

std::atomic<long long> heap_in_use{0};
std::atomic<long long> heap_peak{0};

// The operator new below takes its memory from malloc, which the compiler
// cannot see where it inlines this into operator delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void release(void* p) {
    if (p) heap_in_use -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long now = heap_in_use += static_cast<long long>(malloc_usable_size(p));
    for (long long peak = heap_peak; now > peak && !heap_peak.compare_exchange_weak(peak, now);) {
    }
    return p;
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

// Saves `presets` in a data folder of its own, once to measure the heap and
// then as often as the library asks; a refused save is timed as well.
void save(benchmark::State& state, const PresetsFile& presets) {
    TempFolder dir;
    ::setenv("APPDATA", dir.file("appdata").c_str(), 1);
    setup_data_folder(dir.path());
    const auto once = [&] {
        try {
            save_presets_file(presets);
        } catch (const std::exception&) {
            state.counters["refused"] = 1;
        }
    };
    heap_peak = heap_in_use.load();
    const long long before = heap_in_use;
    once();
    state.counters["peak_heap_MB"] = static_cast<double>(heap_peak - before) / 1e6;
    if (std::filesystem::exists(PRESETS_PATH))
        state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(PRESETS_PATH)) / 1e6;
    for (auto _ : state) once();
}

void BM_SavePresetsFile(benchmark::State& state) {
    PresetsFile presets = PresetsFile::object();
    for (std::int64_t i = 0; i < state.range(0); ++i) presets["preset " + std::to_string(i)] = default_settings();
    save(state, presets);
}
BENCHMARK(BM_SavePresetsFile)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SaveUnfoldingPreset(benchmark::State& state) {
    PresetsFile chains = PresetsFile::array();
    for (int i = 0; i < 1000; ++i) {
        PresetsFile chain = PresetsFile::array();
        for (int level = 1; level < 200; ++level) chain = PresetsFile::array({std::move(chain)});
        chains.push_back(std::move(chain));
    }
    save(state, PresetsFile{{"deep", PresetsFile{{"character_path", std::move(chains)}}}});
}
BENCHMARK(BM_SaveUnfoldingPreset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
