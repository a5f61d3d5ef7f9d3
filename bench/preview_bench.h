// What the benchmarks that watch the preview share: the scene of
// preview_scene.sh, the program started with preview_present_counter.c
// preloaded, and its line-per-present log: each present's time
// (CLOCK_MONOTONIC, as std::chrono::steady_clock here) and, when asked for,
// its mouth pixels.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.h"

struct Present {
    std::chrono::steady_clock::time_point at;
    long mouth_pixels = -1;
};

// Follows the log as it grows; only whole lines are taken.
class PresentLog {
public:
    explicit PresentLog(const std::filesystem::path& file) : file_(file) {}
    ~PresentLog() {
        if (fd_ >= 0) close(fd_);
    }
    PresentLog(const PresentLog&) = delete;
    PresentLog& operator=(const PresentLog&) = delete;

    // Every present logged so far.
    const std::vector<Present>& read() {
        if (fd_ < 0) fd_ = open(file_.c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0) pending_.append(buffer, std::size_t(n));
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            double seconds = 0;
            Present p;
            if (std::sscanf(pending_.c_str(), "%lf %ld", &seconds, &p.mouth_pixels) >= 1) {
                using Clock = std::chrono::steady_clock;
                p.at = Clock::time_point(
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
                presents_.push_back(p);
            }
            pending_.erase(0, end + 1);
        }
        return presents_;
    }

private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::string pending_;
    std::vector<Present> presents_;
};

// Writes preview_scene.sh's scene of `side` into `folder`, its mouth showing
// from loudness `mouth_min`; false when that fails.
inline bool write_preview_scene(const harness::Harness& h, const std::filesystem::path& folder, int side,
                                double mouth_min = 0.0) {
    return h.run({"bash", "-c", "source \"$0/preview_scene.sh\" && write_preview_scene \"$1\" \"$2\" \"$3\"",
                  BENCH_DIR, folder.string(), std::to_string(side), std::to_string(mouth_min)})
               .status == 0;
}

// The program on the scene in `folder`, logging its presents to `log` (with
// the mouth pixels of each when `count_mouth`).
inline harness::Process start_watched_program(const harness::Harness& h, const std::filesystem::path& folder,
                                              const std::filesystem::path& log, bool count_mouth = false) {
    harness::Env env{{"LD_PRELOAD", PRESENT_COUNTER}, {"PREVIEW_PRESENT_LOG", log.string()}};
    if (count_mouth) env.emplace_back("PREVIEW_MOUTH_PIXELS", "1");
    return h.start_program(folder / "appdata", {}, env);
}
