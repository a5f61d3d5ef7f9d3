// Test harness shared by GUI/audio tests and the benchmark scripts.
//
// A `Harness` starts a private X server (Xvfb on a free display), optionally
// openbox on it and optionally a private PulseAudio whose null-sink monitor is
// the default source (the virtual microphone). While it lives, this process's
// environment points at them (DISPLAY, PULSE_SERVER, PULSE_COOKIE,
// PULSE_CLIENTCONFIG, XDG_RUNTIME_DIR, JACK_NO_START_SERVER,
// SDL_RENDER_DRIVER=software, SDL_FRAMEBUFFER_ACCELERATION=0), so code under
// test and every child inherit it. Without `pulse`, PULSE_SERVER names a
// socket that does not exist: audio code sees "no server" and nothing
// autospawns. The destructor stops every server by its pid, restores the
// environment and removes the harness's temporary folder; if this process
// ends abnormally the servers still die and the folder is still removed.
//
//   #include "harness/harness.h"
//   harness::Harness h({.openbox = true});
//   auto appdata = h.make_dir("appdata");
//   harness::Process p = h.start_program(appdata);
//   auto win = h.wait_for_window("Talvenor 1.0.0 TEST19", 10s);
//   ASSERT_TRUE(win);
//   h.close_window(*win);
//   EXPECT_EQ(p.wait(10s), 0);
//
// One harness per process (tests run each in its own process).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// A child process started with an argument vector (never a shell), its
// standard output and error going to one file. The destructor kills it
// (SIGTERM, then SIGKILL) if it is still running.
class Process {
public:
    Process() = default;
    // `env` entries are set on top of this process's environment; an empty
    // value unsets the variable.
    Process(const std::vector<std::string>& argv, const std::filesystem::path& output_file,
            const Env& env = {});
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit: the exit code, 128 + signal number for a signal, or
    // nullopt when `timeout` passes first (the process keeps running).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; returns the status as `wait` does.
    int stop(std::chrono::milliseconds grace = 5s);
    // Everything it wrote to standard output and error so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_file_;
};

// What a finished command gave back.
struct RunResult {
    std::optional<int> status;  // nullopt: killed after the time-out
    std::string output;         // standard output and error together
};

// Absolute geometry of a window as xwininfo reports it.
struct WindowInfo {
    int x = 0, y = 0;           // client area's upper-left corner on the screen
    int width = 0, height = 0;  // client area
    bool viewable = false;
};

struct Options {
    bool openbox = false;  // a window manager: real frames, WM_DELETE_WINDOW by Alt+F4
    bool pulse = false;    // a private PulseAudio with the virtual microphone
    int width = 1920;
    int height = 1080;
};

class Harness {
public:
    explicit Harness(Options options = {});  // throws std::runtime_error when a server fails
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    // The pids of the servers it started (Xvfb first).
    std::vector<pid_t> server_pids() const;
    // The private PulseAudio's pid (-1 without `pulse`), for tests that
    // freeze or kill the sound server.
    pid_t pulse_pid() const { return pulse_.pid(); }
    // The harness's private temporary folder (removed by the destructor).
    const std::filesystem::path& temp_dir() const { return temp_; }
    // A new empty folder inside the temporary folder.
    std::filesystem::path make_dir(const std::string& name) const;

    // Runs a command to its end (killed after `timeout`).
    RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 30s,
                  const Env& env = {}) const;
    // Starts a command in the background; its output goes to a file in the
    // temporary folder.
    Process start(const std::vector<std::string>& argv, const Env& env = {}) const;

    // The program under test: $TALVENOR_BINARY_DIR/talvenor (the build folder
    // when the variable is unset), with APPDATA = `appdata`.
    static std::filesystem::path program_path();
    Process start_program(const std::filesystem::path& appdata, const std::vector<std::string>& args = {},
                          const Env& env = {}) const;

    // Polls `xwininfo -name` until a window with exactly this title exists.
    std::optional<unsigned long> wait_for_window(const std::string& title,
                                                 std::chrono::milliseconds timeout = 10s) const;
    std::optional<WindowInfo> window_info(unsigned long window) const;
    // The frame's outer rectangle including decorations (the window itself
    // when unmanaged): x, y, width, height.
    std::optional<WindowInfo> frame_info(unsigned long window) const;
    // The value of a window property as `xprop -id` prints it ("" when unset).
    std::string window_property(unsigned long window, const std::string& property) const;
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void close_window(unsigned long window) const;
    // Saves the whole screen as an image (ImageMagick `import`).
    void screenshot(const std::filesystem::path& file) const;

    // Feeds a WAV file to the virtual microphone in real time (needs `pulse`).
    void play_wav(const std::filesystem::path& wav) const;  // blocks until played
    Process play_wav_async(const std::filesystem::path& wav) const;
    // Speaks `text` with espeak-ng (Japanese voice) into a mono 44100 Hz WAV,
    // with `pad_before`/`pad_after` seconds of silence around it.
    void make_speech_wav(const std::string& text, const std::filesystem::path& wav,
                         double pad_before = 0.0, double pad_after = 0.0) const;
    // A mono 44100 Hz sine tone (sox), e.g. for a steady loud signal.
    void make_tone_wav(double frequency, double seconds, double amplitude,
                       const std::filesystem::path& wav) const;

private:
    void start_xvfb();
    void start_openbox();
    void start_pulse();
    void set_env(const std::string& name, const std::string& value);
    void shutdown();
    void start_janitor();

    Options options_;
    std::filesystem::path temp_;
    std::string display_;
    Process xvfb_, openbox_, pulse_;
    // Removes the temporary folder if this process dies without the destructor.
    pid_t janitor_ = -1;
    int janitor_pipe_ = -1;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// A low-latency player on the virtual microphone (needs `pulse`) fed by this
// process as a voice arrives: `play` writes mono float samples at 44100 Hz in
// 5 ms chunks, each when the one before it is due, and returns when the last
// is written. Between calls the microphone hears silence.
class PacedPlayer {
public:
    explicit PacedPlayer(const Harness& h);
    ~PacedPlayer();
    PacedPlayer(const PacedPlayer&) = delete;
    PacedPlayer& operator=(const PacedPlayer&) = delete;
    void play(const std::vector<float>& samples) const;

private:
    std::filesystem::path fifo_;
    Process player_;
    int fd_ = -1;
};

// Samples of a sine tone at 44100 Hz for PacedPlayer.
std::vector<float> sine_samples(double frequency, double seconds, double amplitude);

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace harness
