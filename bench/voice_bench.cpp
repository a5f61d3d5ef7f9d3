// Cost of the per-frame vowel work on the analysis window and of one capture
// callback on a block, at the lengths the program uses (and 4096 to compare).
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "voice/capture.h"
#include "voice/formant.h"
#include "voice/vowel.h"

namespace {

// A vowel-like block: a 140 Hz voice with partials shaped by two formants.
std::vector<float> voice_block(std::size_t n, double rate) {
    std::vector<float> block(n, 0.0f);
    // Partials are multiples of 140 Hz below 4000: h runs from 1 to 28 (3920 Hz), since 29 would
    // give 4060.
    for (int h = 1; h * 140.0 < 4000.0; ++h) {
        const double f = h * 140.0;
        // Each term peaks at its formant and halves one width away. The fifth partial, at 700 Hz,
        // gets the full 0.05 from the first term and about 0.004 from the second.
        const double gain = 0.05 / (1.0 + std::pow((f - 700.0) / 150.0, 2)) +
                            0.03 / (1.0 + std::pow((f - 1200.0) / 200.0, 2));
        for (std::size_t i = 0; i < n; ++i)
            block[i] += static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * f * double(i) / rate));
    }
    return block;
}

void BM_extract_formant_features(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    // Built before the loop, so the cost of synthesis stays out of the measured time.
    const auto block = voice_block(n, rate);
    for (auto _ : state) benchmark::DoNotOptimize(extract_formant_features(block, rate));
}

void BM_estimate_vowel_from_audio(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    {
        // Samples and rate are replaced under one lock as a pair; the inner scope releases it
        // before the timed loop starts.
        std::lock_guard lock(audio_sample_lock);
        latest_audio_samples = voice_block(n, rate);
        latest_audio_samplerate = rate;
    }
    for (auto _ : state) benchmark::DoNotOptimize(estimate_vowel_from_audio());
}

void BM_audio_callback(benchmark::State& state) {
    // The rate only shapes the waveform here; the callback is handed samples and a frame count, no
    // rate.
    const auto block = voice_block(static_cast<std::size_t>(state.range(0)), 44100.0);
    for (auto _ : state)
        audio_callback(block.data(), nullptr, block.size(), nullptr, 0, nullptr);
    benchmark::DoNotOptimize(volume.load());
}

void sizes(benchmark::internal::Benchmark* b) {
    // Two rates times two lengths give four runs per benchmark. Args puts the length first because
    // the benchmarks read it from range(0) and the rate from range(1).
    for (long rate : {44100, 48000})
        for (long n : {long(ANALYSIS_FRAMES), 4096l}) b->Args({n, rate});
}

BENCHMARK(BM_extract_formant_features)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_estimate_vowel_from_audio)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_audio_callback)->Arg(CAPTURE_BLOCK_FRAMES)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
