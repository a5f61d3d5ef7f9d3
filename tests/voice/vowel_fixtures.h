// Held vowels for tests and benchmarks that feed the virtual microphone:
// spoken by espeak-ng's Japanese voice, or made by a small formant
// synthesiser; and the offline check that a fixture is the vowel it claims.
// Failures to make one throw.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "state/records.h"
#include "voice/capture.h"
#include "voice/vowel.h"

inline constexpr std::array<VowelKey, 5> FIVE_VOWELS = {VowelKey::a, VowelKey::i, VowelKey::u, VowelKey::e,
                                                        VowelKey::o};

inline void run_or_throw(const harness::Harness& h, const std::vector<std::string>& argv) {
    const auto r = h.run(argv);
    if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.output);
}

// The vowel's kana ten times: espeak-ng's Japanese voice joins them into one
// long vowel (a:a:a:...), about 1.5 s of voice at its slowest rate. (A
// long-vowel mark "ー" is read out in English as "Japanese letter".)
inline std::filesystem::path make_vowel_wav(const harness::Harness& h, VowelKey vowel) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += label_of(vowel);
    const std::filesystem::path raw = h.temp_dir() / "espeak.wav";
    const std::filesystem::path wav = h.temp_dir() / (std::string(name_of(vowel)) + ".wav");
    run_or_throw(h, {"espeak-ng", "-v", "ja", "-s", "80", "-w", raw.string(), text});
    run_or_throw(h, {"sox", raw.string(), "-r", "44100", "-c", "1", "-b", "16", wav.string()});
    return wav;
}

// The samples of a WAV file as 32-bit floats (through sox).
inline std::vector<float> wav_samples(const harness::Harness& h, const std::filesystem::path& wav) {
    const std::filesystem::path raw = h.temp_dir() / "samples.f32";
    run_or_throw(h, {"sox", wav.string(), "-t", "raw", "-e", "floating-point", "-b", "32", raw.string()});
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

// `seconds` of a vowel from a small formant synthesiser: a 120 Hz pulse train
// through two resonators in parallel, at the vowel's default targets and of
// equal height, scaled to a peak of 0.3.
inline std::vector<float> synthetic_vowel(VowelKey vowel, double seconds) {
    const FormantTarget target = std::find_if(VOWEL_FORMANT_TARGETS.begin(), VOWEL_FORMANT_TARGETS.end(),
                                              [&](const auto& entry) { return entry.first == vowel; })->second;
    std::vector<double> pulses(static_cast<std::size_t>(seconds * 44100.0)), wave(pulses.size());
    for (std::size_t i = 0; i < pulses.size(); i += 44100 / 120) pulses[i] = 1.0;
    for (const double frequency : {target.f1, target.f2}) {
        // Two-pole resonator, 100 Hz wide.
        const double r = std::exp(-std::numbers::pi * 100.0 / 44100.0);
        const double b1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * frequency / 44100.0), b2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        for (std::size_t i = 0; i < pulses.size(); ++i) {
            const double y = pulses[i] + b1 * y1 + b2 * y2;
            y2 = y1, y1 = y;
            wave[i] += y;
        }
    }
    double peak = 0.0;
    for (double x : wave) peak = std::max(peak, std::abs(x));
    std::vector<float> samples;
    for (double x : wave) samples.push_back(static_cast<float>(0.3 * x / peak));
    return samples;
}

// Samples as a 16-bit mono 44100 Hz WAV file (through sox).
inline void write_wav(const harness::Harness& h, std::span<const float> samples, const std::filesystem::path& wav) {
    const std::filesystem::path raw = h.temp_dir() / "samples.f32";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size_bytes()));
    run_or_throw(h, {"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "44100", "-c", "1", raw.string(),
                     "-b", "16", wav.string()});
}

// Seconds of the recording that the estimate calls `vowel`, analysed as the
// callback publishes it: windows of ANALYSIS_FRAMES every block.
inline double seconds_estimated_as(std::span<const float> samples, VowelKey vowel,
                                   const VowelTargets& targets = VOWEL_FORMANT_TARGETS) {
    std::size_t hits = 0;
    for (std::size_t end = ANALYSIS_FRAMES; end <= samples.size(); end += CAPTURE_BLOCK_FRAMES)
        if (estimate_vowel(samples.subspan(end - ANALYSIS_FRAMES, ANALYSIS_FRAMES), 44100.0, 0.008, 1.0, targets) ==
            vowel)
            ++hits;
    return double(hits * CAPTURE_BLOCK_FRAMES) / 44100.0;
}
