/*
 * Checks `extract_formant_features` and `mean_removed_rms` against generated signals whose answers
 * are known beforehand. `tones` and `noise` build repeatable blocks, and `reference_formants`
 * repeats the spectral part of the analysis slowly so that both results can be compared bin for
 * bin. The other tests pin down the limits: block length, sample rate, number of usable bins,
 * loudness, band edges and the distance between the two formants. The last one runs the analysis
 * from two threads and compares their results with a later sequential run.
 */
#include "voice/formant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace {

struct Tone {
    double frequency;
    double amplitude;
};

// Each sample starts at `offset` and gains one sine per part, all with phase zero at sample 0. The
// sine is worked out in double and narrowed to float before it is added.
std::vector<float> tones(std::size_t n, double rate, std::initializer_list<Tone> parts, float offset = 0.0f) {
    std::vector<float> block(n, offset);
    for (std::size_t i = 0; i < n; ++i)
        for (const Tone& t : parts)
            block[i] += static_cast<float>(t.amplitude *
                                           std::sin(2.0 * std::numbers::pi * t.frequency * double(i) / rate));
    return block;
}

// Deterministic broadband noise in [-amplitude, amplitude].
std::vector<float> noise(std::size_t n, float amplitude, std::uint32_t seed = 1) {
    std::vector<float> block(n);
    for (float& s : block) {
        // The unsigned multiplication wraps modulo 2^32, which gives the same sequence on every
        // platform for a given seed.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the quotient lies in [0, 1) and the sample in
        // [-amplitude, amplitude).
        s = amplitude * (static_cast<float>(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return block;
}

// The analysis written out plainly, with a direct DFT, as a reference.
std::optional<std::pair<double, double>> reference_formants(const std::vector<float>& block, double rate) {
    const std::size_t n = block.size();
    double sum = 0.0;
    for (float s : block) sum += s;
    const float mean = float(sum / double(n));
    std::vector<double> f, sp;
    // Written with two reciprocals instead of rate / n, since the last bit can differ and the
    // tests compare frequencies with exact equality.
    const double spacing = 1.0 / (double(n) * (1.0 / rate));
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double freq = double(k) * spacing;
        if (freq < 180.0 || freq > 3000.0) continue;
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // A symmetric Hann window: the weight is zero at the first and last sample, hence n -
            // 1 as divisor.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
            const double x = double(block[i] - mean) * w;
            // Reducing k * i modulo n keeps the angle below one full turn, where sine and cosine
            // lose less precision.
            const double angle = 2.0 * std::numbers::pi * double(k * i % n) / double(n);
            re += x * std::cos(angle);
            im -= x * std::sin(angle);
        }
        f.push_back(freq);
        sp.push_back(std::sqrt(re * re + im * im));
    }
    // At 48000 Hz and 150 samples the bins are 320 Hz apart, so only 320 to 2880 Hz fit: nine
    // bins, and no result.
    if (sp.size() < 10) return std::nullopt;
    std::vector<double> smooth(sp.size(), 0.0);
    for (std::size_t i = 0; i < sp.size(); ++i) {
        // A seven-bin mean, cut off at the ends but still divided by 7. Bin 0 sums only bins 0 to
        // 3, so edge bins come out lower than a true mean.
        for (std::size_t j = (i >= 3 ? i - 3 : 0); j <= i + 3 && j < sp.size(); ++j) smooth[i] += sp[j];
        smooth[i] /= 7.0;
    }
    // Starting below zero lets even a silent bin win, so F1 is missing only if no bin lies in its
    // band. The strict comparison gives ties to the lower frequency.
    double f1 = -1.0, best = -1.0;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] >= 200.0 && f[i] <= 1000.0 && smooth[i] > best) best = smooth[i], f1 = f[i];
    double f2 = -1.0;
    // Starting at zero means F2 needs a bin with some energy. F1 is at most 1000 Hz and the F2
    // band starts at 800 Hz, so the 250 Hz distance can only be met above F1.
    best = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] >= 800.0 && f[i] <= 2800.0 && std::abs(f[i] - f1) >= 250.0 && smooth[i] > best)
            best = smooth[i], f2 = f[i];
    if (f1 < 0.0 || f2 < 0.0) return std::nullopt;
    return std::pair{f1, f2};
}

TEST(FormantAnalysis, AgreesWithAPlainReferenceOnNoiseAndVoices) {
    const double rates[] = {16000.0, 44100.0, 48000.0};
    const std::size_t lengths[] = {150, 161, 383, 384, 640};
    std::uint32_t seed = 11;
    for (double rate : rates)
        for (std::size_t n : lengths) {
            std::vector<std::vector<float>> blocks = {
                noise(n, 0.3f, seed++),
                tones(n, rate, {{220.0, 0.3}, {2950.0, 0.2}}),
                tones(n, rate, {{640.0, 0.2}, {1180.0, 0.15}, {2500.0, 0.05}}, 0.05f),
            };
            for (const auto& block : blocks) {
                const auto expected = reference_formants(block, rate);
                const auto features = extract_formant_features(block, rate);
                // Stops the test on a mismatch, so `expected` is known to hold a value wherever
                // `features` does.
                ASSERT_EQ(features.has_value(), expected.has_value()) << rate << " " << n;
                if (!features) continue;
                EXPECT_EQ(features->f1, expected->first) << rate << " " << n;
                EXPECT_EQ(features->f2, expected->second) << rate << " " << n;
            }
        }
}

TEST(FormantAnalysis, TwoSinesGiveTheirFrequencies) {
    const auto block = tones(1024, 32000.0, {{500.0, 0.1}, {1500.0, 0.1}});
    const auto features = extract_formant_features(block, 32000.0);
    ASSERT_TRUE(features);
    // Two sines of amplitude 0.1 have a mean square of 0.005 each, together 0.01, whose root is
    // 0.1.
    EXPECT_NEAR(features->rms, 0.1, 0.001);
    // Bins are 31.25 Hz apart, so the tolerance is two bins. Smoothing over seven bins makes the
    // peak nearly flat that far to either side.
    EXPECT_NEAR(features->f1, 500.0, 62.5);
    EXPECT_NEAR(features->f2, 1500.0, 62.5);
}

TEST(FormantAnalysis, EarlyChecksAndBandSizeDecideWhetherABlockIsAnalysed) {
    struct Case {
        const char* what;
        std::size_t n;
        double rate;
        bool analysed;
    };
    // The pairs sit on both sides of the ten-bin limit. With 147 samples at 44100 Hz the spacing
    // is 300 Hz and the tenth bin falls on 3000 Hz, which still counts.
    const Case cases[] = {
        {"no block", 0, 44100.0, false},
        {"127 samples", 127, 44100.0, false},
        {"rate 0", 1024, 0.0, false},
        {"negative rate", 1024, -44100.0, false},
        {"128 samples: 8 bins in 180..3000 Hz", 128, 44100.0, false},
        {"146 samples at 44100 Hz: 9 bins", 146, 44100.0, false},
        {"147 samples at 44100 Hz: 10 bins", 147, 44100.0, true},
        {"159 samples at 48000 Hz: 9 bins", 159, 48000.0, false},
        {"160 samples at 48000 Hz: 10 bins", 160, 48000.0, true},
        {"128 samples at 16000 Hz", 128, 16000.0, true},
    };
    for (const Case& c : cases) {
        const auto block = noise(c.n, 0.5f);
        EXPECT_EQ(extract_formant_features(block, c.rate).has_value(), c.analysed) << c.what;
    }
}

TEST(FormantAnalysis, QuietBlocksAfterMeanRemovalGiveNone) {
    struct Case {
        const char* what;
        std::vector<float> block;
        double threshold;
    };
    // Uniform noise has an rms of amplitude / √3, so 0.0000866 gives 0.00005, under the 0.0001
    // floor that holds even for a zero or negative threshold. The voice has 0.005 / √2, about
    // 0.0035.
    const Case cases[] = {
        {"all zeros", std::vector<float>(2048, 0.0f), 0.008},
        {"steady offset 0.3", std::vector<float>(2048, 0.3f), 0.008},
        {"steady offset, threshold 0", std::vector<float>(1024, -0.7f), 0.0},
        {"rms 0.00005, threshold 0", noise(1024, 0.0000866f), 0.0},
        {"rms 0.00005, threshold negative", noise(1024, 0.0000866f), -1.0},
        {"rms 0.00005, threshold below the floor", noise(1024, 0.0000866f), 0.00001},
        {"quiet voice under the default threshold", tones(1024, 44100.0, {{600.0, 0.005}}, 0.2f), 0.008},
    };
    for (const Case& c : cases) {
        // Confirms that the block really is too quiet, so that the refusal below is not put down
        // to loudness wrongly.
        EXPECT_LT(mean_removed_rms(c.block), std::max(0.0001, c.threshold)) << c.what;
        EXPECT_FALSE(extract_formant_features(c.block, 44100.0, c.threshold)) << c.what;
    }
}

TEST(FormantAnalysis, ThresholdEqualToTheLoudnessIsAnalysed) {
    const auto block = noise(1024, 0.05f, 7);
    const double rms = mean_removed_rms(block);
    EXPECT_TRUE(extract_formant_features(block, 44100.0, rms));
    // The next double above the measured rms is the smallest threshold that must refuse the block.
    EXPECT_FALSE(extract_formant_features(block, 44100.0, std::nextafter(rms, 1.0)));
}

TEST(FormantAnalysis, MeanIsRemovedBeforeTheLoudness) {
    const auto plain = tones(2048, 44100.0, {{700.0, 0.2}, {1800.0, 0.1}});
    const auto shifted = tones(2048, 44100.0, {{700.0, 0.2}, {1800.0, 0.1}}, 0.4f);
    const auto a = extract_formant_features(plain, 44100.0);
    const auto b = extract_formant_features(shifted, 44100.0);
    ASSERT_TRUE(a && b);
    // If the offset stayed in, the rms would rise from about 0.158 to 0.43. The small tolerance
    // covers float rounding of the shifted samples.
    EXPECT_NEAR(a->rms, b->rms, 1e-5);
    EXPECT_EQ(a->f1, b->f1);
    EXPECT_EQ(a->f2, b->f2);
}

TEST(FormantAnalysis, BinOnTheF1EdgeIsComputedAsTheSpacingTimesK) {
    // At 48000 Hz and 1440 samples the bin meant as 1000 Hz lies a hair
    // above 1000, outside the F1 band; at 32000 Hz and 1024 samples the
    // 1000 Hz bin is exact and inside. A strong tone just above pulls F1 to
    // the highest bin in the band.
    struct Case {
        double rate;
        std::size_t n;
        double expected_f1;
    };
    const Case cases[] = {
        {48000.0, 1440, 29.0 * (1.0 / (1440.0 * (1.0 / 48000.0)))},
        {32000.0, 1024, 1000.0},
    };
    for (const Case& c : cases) {
        const auto block = tones(c.n, c.rate, {{1090.0, 0.3}, {2400.0, 0.05}});
        const auto features = extract_formant_features(block, c.rate);
        ASSERT_TRUE(features) << c.rate;
        EXPECT_EQ(features->f1, c.expected_f1) << c.rate;
    }
}

TEST(FormantAnalysis, SecondFormantKeepsA250HzDistanceFromTheFirst) {
    // 2000 / 1024 Hz per bin, so F1 + 250 Hz is exactly 128 bins up. The
    // tone at 790 Hz lies inside the exclusion around F1 ≈ 550 Hz; the
    // first candidate left, exactly 250 Hz above F1, is the strongest.
    const auto block = tones(1024, 2000.0, {{550.0, 0.5}, {790.0, 0.15}});
    const auto features = extract_formant_features(block, 2000.0);
    ASSERT_TRUE(features);
    EXPECT_NEAR(features->f1, 550.0, 5.0);
    // The next bin up would be 251.953125 Hz away, so equality shows that a distance of exactly
    // 250 Hz is allowed.
    EXPECT_EQ(features->f2, features->f1 + 250.0);
}

TEST(FormantAnalysis, NoneWhenEveryF2BinIsNearF1) {
    // At 2000 Hz the F2 band is 800..1000 Hz; with F1 near 900 Hz every F2
    // bin lies within 250 Hz of it.
    const auto block = tones(512, 2000.0, {{900.0, 0.5}});
    EXPECT_FALSE(extract_formant_features(block, 2000.0));
}

TEST(FormantAnalysis, ResultsStayInsideTheirBandsOnBinFrequencies) {
    const double rates[] = {8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0};
    const std::size_t lengths[] = {160, 383, 512, 1000, 1024, 1440, 2048, 4096};
    std::uint32_t seed = 3;
    for (double rate : rates)
        for (std::size_t n : lengths) {
            const auto block = noise(n, 0.3f, seed++);
            const auto f = extract_formant_features(block, rate);
            // Some pairs have too few bins, such as 160 samples at 96000 Hz with five, and are
            // skipped.
            if (!f) continue;
            const double spacing = 1.0 / (double(n) * (1.0 / rate));
            EXPECT_GE(f->f1, 200.0);
            EXPECT_LE(f->f1, 1000.0);
            EXPECT_GE(f->f2, 800.0);
            EXPECT_LE(f->f2, 2800.0);
            EXPECT_GE(f->f2 - f->f1, 250.0);
            // Dividing and rounding recovers the bin number; multiplying again must give the
            // identical double, which holds only if the spacing is computed the same way.
            EXPECT_EQ(f->f1, std::round(f->f1 / spacing) * spacing) << rate << " " << n;
            EXPECT_EQ(f->f2, std::round(f->f2 / spacing) * spacing) << rate << " " << n;
        }
}

TEST(FormantAnalysis, ConcurrentCallsOnNewLengthsAgreeWithSequentialOnes) {
    // Both threads meet every length for the first time together, so the
    // per-length set-up is made while the other thread is analysing.
    std::vector<std::vector<float>> blocks;
    // No other test here uses lengths 3000 to 3119. Reusing one earlier in the same process would
    // take away the first-time set-up this test depends on.
    for (std::size_t n = 3000; n < 3120; ++n) blocks.push_back(tones(n, 44100.0, {{640.0, 0.2}, {1710.0, 0.1}}));
    // Sized before the threads start, and each thread writes only its own vector, so the results
    // need no lock.
    std::vector<std::optional<FormantFeatures>> first(blocks.size()), second(blocks.size());
    std::thread a([&] {
        for (std::size_t i = 0; i < blocks.size(); ++i) first[i] = extract_formant_features(blocks[i], 44100.0);
    });
    std::thread b([&] {
        for (std::size_t i = 0; i < blocks.size(); ++i) second[i] = extract_formant_features(blocks[i], 44100.0);
    });
    // Both joins must come before the comparison, as they make the threads' writes visible here.
    a.join();
    b.join();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto again = extract_formant_features(blocks[i], 44100.0);
        ASSERT_TRUE(first[i] && second[i] && again) << i;
        EXPECT_EQ(first[i]->f1, again->f1);
        EXPECT_EQ(second[i]->f1, again->f1);
        EXPECT_EQ(first[i]->f2, again->f2);
        EXPECT_EQ(second[i]->f2, again->f2);
        EXPECT_EQ(first[i]->rms, again->rms);
    }
}

}  // namespace
