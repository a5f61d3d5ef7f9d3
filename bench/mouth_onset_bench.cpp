// Voice onset to the mouth on screen: the whole program under the harness
// (Xvfb, openbox, private PulseAudio) shows the 800x800 base scene with a mouth
// that opens from loudness 0.05; a 0.4 s tone is fed to the virtual microphone
// in real time, and the delay from its first samples to the first presented
// preview frame whose mouth differs from the frame before the tone is taken,
// once per trial. Prints min, median and max.
//   mouth_onset_bench [trials]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "preview_bench.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The mouth pixels of the last present logged (-1 before the first).
long last_mouth(PresentLog& log) {
    const auto& presents = log.read();
    return presents.empty() ? -1 : presents.back().mouth_pixels;
}

// Milliseconds from `start` to the first present after it whose mouth differs
// from `before`, or a negative number when none comes within 2 s.
double onset_delay(PresentLog& log, Clock::time_point start, long before) {
    std::size_t seen = 0;
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
        const auto& presents = log.read();
        for (; seen < presents.size(); ++seen) {
            const Present& p = presents[seen];
            if (p.at > start && p.mouth_pixels != before)
                return std::chrono::duration<double, std::milli>(p.at - start).count();
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
    harness::Harness h({.openbox = true, .pulse = true});
    const auto scene = h.make_dir("scene");
    if (!write_preview_scene(h, scene, 800, 0.05)) {
        std::fprintf(stderr, "cannot write the scene\n");
        return 1;
    }
    const auto log_file = h.temp_dir() / "presents";
    harness::Process program = start_watched_program(h, scene, log_file, true);
    PresentLog log(log_file);
    if (!harness::wait_until([&] { return last_mouth(log) >= 0; }, 20s)) {
        std::fprintf(stderr, "the preview presented no frame:\n%s\n", program.output().c_str());
        return 1;
    }
    std::this_thread::sleep_for(2s);  // the pictures loaded

    harness::PacedPlayer player(h);
    const auto tone = harness::sine_samples(220.0, 0.4, 0.3);
    const long closed = last_mouth(log);
    std::vector<double> delays;
    for (int t = 0; t < trials; ++t) {
        if (!harness::wait_until([&] { return last_mouth(log) == closed; }, 5s)) break;
        // Silence long enough to close the mouth, at a random phase against the frames.
        std::this_thread::sleep_for(std::chrono::microseconds(600000 + 7919 * t % 17000));
        const long before = last_mouth(log);
        const auto start = Clock::now();
        player.play(tone);
        const double delay = onset_delay(log, start, before);
        if (delay >= 0) delays.push_back(delay);
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("voice onset to the mouth presented: the mouth never changed in %d trials\n", trials);
        return 1;
    }
    std::printf("voice onset to the mouth presented (ms, %zu of %d trials): min %.1f median %.1f max %.1f\n",
                delays.size(), trials, delays.front(), delays[delays.size() / 2], delays.back());
    long open = closed;
    for (const Present& p : log.read()) open = std::max(open, p.mouth_pixels);
    std::printf("mouth pixels in a frame: closed %ld, open %ld\n", closed, open);
    program.stop();
}
