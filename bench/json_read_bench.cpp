// Reading the settings files: a wide object (100,000 keys) read and laid
// over the defaults, an object whose keys share one std::hash value, and a
// long list of numbers, each from a file.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "state/settings.h"
#include "support/colliding_keys.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

void read_file(benchmark::State& state, const std::string& bytes) {
    TempFolder dir;
    const fs::path path = dir.path() / "settings.json";
    write_text(path, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(overlay_on_defaults(load_json_dict(path)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadWideObject(benchmark::State& state) {
    read_file(state, wide_object(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadWideObject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The argument squared keys: 10,000, 32,761 and 90,000 (3.3 MB, the file of
// the program's own test).
void BM_ReadCollidingKeys(benchmark::State& state) {
    read_file(state, colliding_keys_object(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadCollidingKeys)->Arg(100)->Arg(181)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ReadLongList(benchmark::State& state) {
    std::string bytes = "{\"mouth_images\": [0";
    for (std::int64_t i = 1; i < state.range(0); ++i) bytes += ",0";
    read_file(state, bytes + "]}");
}
BENCHMARK(BM_ReadLongList)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
