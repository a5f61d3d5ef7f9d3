// Formant analysis of one block of microphone samples: the block's loudness
// and its first two formants. Stateless apart from a cache of FFT plans, so
// any thread may call it at any time on its own copy of a block.
#pragma once

#include <optional>
#include <span>

struct FormantFeatures {
    double rms = 0.0;  // after mean removal, full scale 1.0
    double f1 = 0.0;   // Hz, a bin frequency in 200..1000
    double f2 = 0.0;   // Hz, a bin frequency in 800..2800, at least 250 above f1
};

// Root mean square of the block after its mean is removed, computed on
// 32-bit samples as the analysis does. An empty block gives 0.
double mean_removed_rms(std::span<const float> samples);

// None for a block shorter than 128 samples, a rate that is not positive, a
// block quieter than max(0.0001, silence_threshold), a block without usable
// formants, or a failure (logged as "フォルマント特徴抽出エラー").
std::optional<FormantFeatures> extract_formant_features(std::span<const float> samples, double samplerate,
                                                        double silence_threshold = 0.008);
