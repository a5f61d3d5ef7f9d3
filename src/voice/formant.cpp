/*
 * Reduces one block of samples to a loudness and two spectral peaks. extract_formant_features
 * screens its arguments and turns an exception into a logged empty result; analyse removes the
 * mean, stops at a quiet block, then windows, transforms, smooths and searches two overlapping
 * frequency ranges. Plans and windows stay in a process-wide map filled under a lock, while sample
 * and spectrum buffers belong to the call. mean_removed_rms uses the same helpers as the analysis,
 * so both measure a block alike.
 */
#include "voice/formant.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

#include "logging/log.h"

namespace {

constexpr std::size_t MIN_SAMPLES = 128;
constexpr double THRESHOLD_FLOOR = 0.0001;
constexpr double BAND_LOW = 180.0, BAND_HIGH = 3000.0;
constexpr double F1_LOW = 200.0, F1_HIGH = 1000.0;
constexpr double F2_LOW = 800.0, F2_HIGH = 2800.0;
constexpr double F2_MIN_DISTANCE = 250.0;
// Bin spacing is samplerate / n. At 44100 Hz, 1024 samples give 43.07 Hz and 65 bins in the band;
// 128 samples give 344.5 Hz and only 8, which is refused.
constexpr std::size_t MIN_BAND_BINS = 10;
constexpr int SMOOTH_HALF = 3;  // 7 bins centred

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
template <class T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <class T>
FftwBuffer<T> fftw_buffer(std::size_t count) {
    auto* p = static_cast<T*>(fftw_malloc(sizeof(T) * count));
    if (!p) throw std::bad_alloc();
    return FftwBuffer<T>(p);
}

// What a block of one length needs: its plan and its Hann window. Made once
// per length and never changed, so calls share it without a lock.
struct LengthSetup {
    fftw_plan plan = nullptr;
    std::vector<double> window;
    ~LengthSetup() {
        if (plan) fftw_destroy_plan(plan);
    }
};

// The FFTW planner is not thread-safe; executing a plan on new arrays is.
std::mutex setup_lock;
std::map<std::size_t, std::unique_ptr<LengthSetup>> setups;

// The reference outlives the lock because no entry is erased or replaced once filled, and a map
// insertion moves no other entry.
const LengthSetup& setup_for(std::size_t n) {
    std::lock_guard lock(setup_lock);
    // Inserts an empty slot for a new length. If planning throws, the slot stays null and the next
    // call of that length tries again.
    auto& slot = setups[n];
    if (!slot) {
        auto setup = std::make_unique<LengthSetup>();
        setup->window.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            setup->window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                    static_cast<double>(n - 1));
        // Planned on buffers of the same alignment as the ones each call
        // allocates, as the new-array interface requires.
        auto in = fftw_buffer<double>(n);
        auto out = fftw_buffer<fftw_complex>(n / 2 + 1);
        // FFTW_ESTIMATE chooses a plan without timing trial runs, which keeps the wait short for
        // calls held at the lock.
        setup->plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
        if (!setup->plan) throw TracedError("FFTW could not plan a transform of length " + std::to_string(n));
        slot = std::move(setup);
    }
    return *slot;
}

// The block with its 32-bit mean removed.
std::vector<float> centred(std::span<const float> samples) {
    // Summed in double so that rounding does not build up over a long block; only the finished
    // mean is narrowed to 32 bits.
    double sum = 0.0;
    for (float s : samples) sum += s;
    const float mean = static_cast<float>(sum / static_cast<double>(samples.size()));
    std::vector<float> x(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) x[i] = samples[i] - mean;
    return x;
}

double rms_of(const std::vector<float>& x) {
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (float v : x) sum += v * v;  // each square a 32-bit float
    const float mean = static_cast<float>(sum / static_cast<double>(x.size()));
    return std::sqrt(mean);
}

// Index of the first largest value in [begin, end).
std::size_t first_max(const std::vector<double>& values, std::size_t begin, std::size_t end) {
    // The strict comparison keeps the lowest index on a tie. An empty range would return begin, so
    // analyse refuses empty ranges first.
    std::size_t best = begin;
    for (std::size_t i = begin + 1; i < end; ++i)
        if (values[i] > values[best]) best = i;
    return best;
}

std::optional<FormantFeatures> analyse(std::span<const float> samples, double samplerate,
                                       double silence_threshold) {
    const std::size_t n = samples.size();
    const std::vector<float> x = centred(samples);
    const double rms = rms_of(x);
    if (rms < std::max(THRESHOLD_FLOOR, silence_threshold)) return std::nullopt;

    const LengthSetup& setup = setup_for(n);
    auto in = fftw_buffer<double>(n);
    auto out = fftw_buffer<fftw_complex>(n / 2 + 1);
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<double>(x[i]) * setup.window[i];
    fftw_execute_dft_r2c(setup.plan, in.get(), out.get());

    // The order of this computation decides which side of a band edge a bin
    // falls on.
    const double spacing = 1.0 / (static_cast<double>(n) * (1.0 / samplerate));
    std::vector<double> freq, mag;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * spacing;
        if (f < BAND_LOW || f > BAND_HIGH) continue;
        freq.push_back(f);
        mag.push_back(std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]));
    }
    const std::size_t bins = freq.size();
    if (bins < MIN_BAND_BINS) return std::nullopt;

    // Terms outside the band count as 0, yet the ends are still divided by 7.
    std::vector<double> smooth(bins);
    // A lone magnitude of 7 becomes 1 in each of the seven bins around it. Bin 0 sums only bins 0
    // to 3.
    for (std::size_t i = 0; i < bins; ++i) {
        double sum = 0.0;
        for (int d = -SMOOTH_HALF; d <= SMOOTH_HALF; ++d) {
            const auto j = static_cast<std::ptrdiff_t>(i) + d;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(bins)) sum += mag[static_cast<std::size_t>(j)];
        }
        smooth[i] = sum / 7.0;
    }

    // Gives a half-open index range whose frequencies include both limits. The scan relies on freq
    // rising.
    auto band = [&](double low, double high) {
        std::size_t begin = 0;
        while (begin < bins && freq[begin] < low) ++begin;
        std::size_t end = begin;
        while (end < bins && freq[end] <= high) ++end;
        return std::pair{begin, end};
    };
    const auto [f1_begin, f1_end] = band(F1_LOW, F1_HIGH);
    const auto [f2_begin, f2_end] = band(F2_LOW, F2_HIGH);
    if (f1_begin == f1_end || f2_begin == f2_end) return std::nullopt;

    const double f1 = freq[first_max(smooth, f1_begin, f1_end)];
    std::vector<double> candidates = smooth;
    // The ranges share 800 to 1000 Hz, so one peak could win both. With F1 at 900, bins from 800
    // up to but not including 1150 are zeroed. F1 is at most 1000, so what survives lies above it.
    for (std::size_t i = f2_begin; i < f2_end; ++i)
        if (std::abs(freq[i] - f1) < F2_MIN_DISTANCE) candidates[i] = 0.0;
    const std::size_t best = first_max(candidates, f2_begin, f2_end);
    // Refuses a range that was masked or silent throughout; written as a negation, it refuses NaN
    // too.
    if (!(candidates[best] > 0.0)) return std::nullopt;
    return FormantFeatures{rms, f1, freq[best]};
}

}  // namespace

double mean_removed_rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    return rms_of(centred(samples));
}

std::optional<FormantFeatures> extract_formant_features(std::span<const float> samples, double samplerate,
                                                        double silence_threshold) {
    // The negated comparison also turns away a NaN rate.
    if (samples.size() < MIN_SAMPLES || !(samplerate > 0.0)) return std::nullopt;
    try {
        return analyse(samples, samplerate, silence_threshold);
    } catch (...) {
        log_current_exception("フォルマント特徴抽出エラー");
        return std::nullopt;
    }
}
