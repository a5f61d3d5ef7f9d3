// Cost of one log record: masking alone, and masking plus the write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "logging/log.h"

namespace fs = std::filesystem;

namespace {

// Overwrites the variables for the whole process, so they stay set after the call. APPDATA becomes
// the parent of `data_dir`: /home/sample/.config for the folder that BM_MaskRecord passes.
LogSetup typical_setup(const fs::path& data_dir) {
    ::setenv("LOCALAPPDATA", "/home/sample/.local/share", 1);
    ::setenv("APPDATA", data_dir.parent_path().c_str(), 1);
    ::setenv("TEMP", "/tmp", 1);
    ::setenv("TMP", "/tmp", 1);
    ::setenv("USERNAME", "sample", 1);
    return LogSetup{data_dir, "/home/sample", fs::path("/opt/talvenor"), "Talvenor", "1.0.0 TEST19"};
}

// A record as a failing per-frame analysis would write it.
const std::string RECORD =
    "2026-05-01 09:03:07,045 | ERROR | 画像検証失敗: /home/Sample/Pictures/avatar/mouth_a.png\n"
    "TracedError: decode failed\n"
    " 0# load_picture(std::string const&) at /opt/talvenor/src/preview/pictures.cpp:88\n"
    " 1# run_preview() at /opt/talvenor/src/preview/render_loop.cpp:140\n";

void BM_MaskRecord(benchmark::State& state) {
    // Built once before the loop, so that only mask_text is timed.
    const auto rules = build_log_mask_rules(typical_setup("/home/sample/.config/Talvenor"));
    for (auto _ : state) benchmark::DoNotOptimize(mask_text(RECORD, rules, "sample"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RECORD.size()));
}
BENCHMARK(BM_MaskRecord);

void BM_WriteRecord(benchmark::State& state) {
    // mkdtemp fills in the X's in place, hence the writable string.
    std::string pattern = (fs::temp_directory_path() / "tvlogbenchXXXXXX").string();
    const fs::path dir = fs::path(::mkdtemp(pattern.data())) / "Talvenor";
    fs::create_directories(dir);
    // After SkipWithError the loop runs no iteration, but the folder is still removed.
    if (!setup_logging(typical_setup(dir))) state.SkipWithError("log cannot be opened");
    // One line without a trace, shorter than RECORD, so the two results do not differ by the write
    // alone.
    for (auto _ : state) log_warning("画像検証失敗: /home/Sample/Pictures/avatar/mouth_a.png");
    fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_WriteRecord);

}  // namespace

BENCHMARK_MAIN();
