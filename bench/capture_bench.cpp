// Block length of the capture stream, measured on the harness's virtual
// microphone: for each length (0 = left to the host), the delay from a tone
// fed to the sound server in real time to the first loud block seen, and the
// share of loud 60 Hz polls in which the vowel estimate names the vowel being
// played (synthetic vowels at the default targets, and espeak-ng's).
//   capture_bench [trials]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "voice/capture.h"
#include "voice/vowel_fixtures.h"  // tests/voice
#include "voice/vowel.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Milliseconds from the first samples of a 0.3 s tone, fed in real time,
// until `volume` first shows it, once per trial.
std::vector<double> onset_delays(const harness::Harness& h, int trials) {
    const harness::PacedPlayer player(h);
    const auto tone = harness::sine_samples(440.0, 0.3, 0.3);
    std::vector<double> delays;
    for (int t = 0; t < trials; ++t) {
        wait_for([] { return volume < 0.001; }, 3s);
        // A random phase against the blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(300000 + 7919 * t % 23000));
        const auto start = Clock::now();
        std::optional<Clock::time_point> heard;
        std::thread watch([&] {
            if (wait_for([] { return volume > 0.05; }, 2s)) heard = Clock::now();
        });
        player.play(tone);
        watch.join();
        if (heard) delays.push_back(std::chrono::duration<double, std::milli>(*heard - start).count());
    }
    return delays;
}

// Share of the loud polls that name `vowel` while `wav` plays.
std::pair<int, int> polls_naming(const harness::Harness& h, const std::filesystem::path& wav, VowelKey vowel) {
    harness::Process player = h.play_wav_async(wav);
    int loud = 0, right = 0;
    while (player.running()) {
        if (volume >= 0.008) {
            ++loud;
            if (estimate_vowel_from_audio() == vowel) ++right;
        }
        std::this_thread::sleep_for(16667us);
    }
    return {right, loud};
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
    harness::Harness h({.pulse = true});
    std::vector<std::pair<VowelKey, std::filesystem::path>> synthetic, spoken;
    for (VowelKey v : FIVE_VOWELS) {
        const auto wav = h.temp_dir() / ("synthetic-" + std::string(name_of(v)) + ".wav");
        write_wav(h, synthetic_vowel(v, 2.0), wav);
        synthetic.emplace_back(v, wav);
        spoken.emplace_back(v, make_vowel_wav(h, v));
    }
    initialize_portaudio();
    const auto devices = get_input_devices();
    if (devices.empty()) {
        std::fprintf(stderr, "no input device\n");
        return 1;
    }
    for (unsigned long frames : {512ul, 1024ul}) {
        PaStream* stream = open_capture_stream(devices.front().index, frames);
        const std::uint64_t before = audio_block_count;
        Pa_StartStream(stream);
        std::atomic<bool> stop{false};
        std::thread reader([&] { read_capture_blocks(stream, frames, stop); });
        wait_for([&] { return audio_block_count != before; }, 10s);
        std::this_thread::sleep_for(500ms);

        std::vector<double> delays = onset_delays(h, trials);
        std::sort(delays.begin(), delays.end());
        std::printf("frames %4lu: tone to block (ms, %zu trials): min %.1f median %.1f max %.1f\n", frames,
                    delays.size(), delays.empty() ? 0 : delays.front(), delays.empty() ? 0 : delays[delays.size() / 2],
                    delays.empty() ? 0 : delays.back());
        for (const auto& [label, set] : {std::pair{"synthetic", &synthetic}, std::pair{"espeak-ng", &spoken}}) {
            std::printf("frames %4lu: %s vowels named right:", frames, label);
            for (const auto& [vowel, wav] : *set) {
                const auto [right, loud] = polls_naming(h, wav, vowel);
                std::printf(" %s %d/%d", std::string(name_of(vowel)).c_str(), right, loud);
            }
            std::printf("\n");
        }
        stop = true;
        reader.join();
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
    }
    terminate_portaudio();
}
