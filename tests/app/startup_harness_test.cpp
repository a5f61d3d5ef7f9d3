// The harness itself: servers come up, the environment points at them, and
// everything is gone afterwards.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Signal 0 delivers nothing and just tests that the pid exists. The pid > 0 guard matters because
// kill treats 0 and negative numbers as process groups, which would report success. A zombie still
// counts as alive here.
bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Ended: no such process, or a zombie waiting for someone else to reap it.
bool gone(pid_t pid) {
    // The stat line starts with the pid, the name in parentheses and the state letter, so for a
    // name without spaces the third word is the state.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    // A missing process leaves the stream failed to open, so the extraction fails and counts as
    // ended.
    return !(stat >> pid_text >> name >> state) || state == "Z";
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

TEST(Harness, StartsServersAndLeavesNothingBehind) {
    const std::string display_before = env("DISPLAY");
    // Declared outside the inner block so that the path and the pids can still be checked after
    // the harness is destroyed.
    fs::path temp;
    std::vector<pid_t> servers;
    {
        harness::Harness h({.openbox = true, .pulse = true});
        temp = h.temp_dir();
        EXPECT_EQ(env("DISPLAY"), h.display());
        servers = h.server_pids();
        EXPECT_EQ(servers.size(), 3u);
        for (pid_t pid : servers) EXPECT_TRUE(alive(pid));
        EXPECT_EQ(env("SDL_RENDER_DRIVER"), "software");
        EXPECT_EQ(env("SDL_FRAMEBUFFER_ACCELERATION"), "0");

        // The window manager sets this property on the root window, so a window id in the output
        // shows that openbox has taken over the display.
        auto root = h.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        EXPECT_EQ(root.status, 0);
        EXPECT_NE(root.output.find("window id #"), std::string::npos) << root.output;

        auto info = h.run({"pactl", "info"});
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("Default Source: talvenor_sink.monitor"), std::string::npos) << info.output;

        // The virtual microphone takes a WAV.
        fs::path wav = temp / "tone.wav";
        h.make_tone_wav(440, 0.2, 0.5, wav);
        h.play_wav(wav);

        fs::path shot = temp / "shot.png";
        h.screenshot(shot);
        // file_size throws when the file is missing, which fails the test just as an empty
        // screenshot does.
        EXPECT_GT(fs::file_size(shot), 0u);
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(env("DISPLAY"), display_before);
    // Since alive also accepts zombies, the servers must have been reaped by now, not merely
    // signalled.
    for (pid_t pid : servers) EXPECT_FALSE(alive(pid));
}

TEST(Harness, ProcessReportsStatusAndTimesOut) {
    harness::Harness h;
    EXPECT_EQ(h.run({"sh", "-c", "echo out; echo err >&2; exit 3"}).status, 3);
    EXPECT_EQ(h.run({"sh", "-c", "echo out; echo err >&2"}).output, "out\nerr\n");
    // A command that outlives its limit has no exit status, which keeps a timeout distinct from a
    // failure code.
    EXPECT_EQ(h.run({"sleep", "5"}, 100ms).status, std::nullopt);
    harness::Process p = h.start({"sleep", "30"});
    pid_t pid = p.pid();
    EXPECT_TRUE(alive(pid));
    // Death by a signal is reported as the shell does it, 128 plus the signal number, so SIGTERM
    // (15) gives 143.
    EXPECT_EQ(p.stop(), 128 + SIGTERM);
    EXPECT_FALSE(alive(pid));
    // Without PulseAudio nothing answers, and nothing gets autospawned.
    EXPECT_NE(h.run({"pactl", "info"}, 10s).status, 0);
}

TEST(Harness, FindsAndClosesWindowsByTitle) {
    harness::Harness h({.openbox = true});
    const std::string title = "ハーネス window";
    fs::path script = h.temp_dir() / "w.tcl";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // wish reads it.
    std::ofstream(script) << "wm title . {" << title << "}; wm geometry . 300x200+40+50\n";
    harness::Process p = h.start({"wish", script.string()});
    auto win = h.wait_for_window(title, 10s);
    ASSERT_TRUE(win) << p.output();
    // A window can be found by title before it is mapped, so the sizes are read after it has
    // become viewable.
    ASSERT_TRUE(harness::wait_until([&] { auto i = h.window_info(*win); return i && i->viewable; }, 5s));
    auto info = h.window_info(*win);
    EXPECT_EQ(info->width, 300);
    EXPECT_EQ(info->height, 200);
    auto frame = h.frame_info(*win);
    EXPECT_GT(frame->height, info->height);  // openbox adds a title bar
    h.close_window(*win);
    EXPECT_EQ(p.wait(10s), 0);
}

TEST(Harness, CleansUpWhenItsProcessIsKilled) {
    harness::Harness outer;
    // harness_run starts an inner harness; the command kills harness_run.
    auto r = outer.run({std::string(TALVENOR_BINARY_DIR) + "/tests/harness_run", "--openbox", "--", "sh", "-c",
                        "echo \"$XDG_RUNTIME_DIR\"; pgrep -P $PPID; kill -KILL $PPID"},
                       30s);
    // SIGKILL runs no destructors in harness_run, so the cleanup checked below has to come from a
    // process that survives it.
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.output;
    std::istringstream lines(r.output);
    std::string runtime;
    std::getline(lines, runtime);
    fs::path temp = fs::path(runtime).parent_path();
    // Without this stop, empty output would give an empty path, and the check that it no longer
    // exists would pass for nothing.
    ASSERT_NE(temp.string().find("talvenor-harness-"), std::string::npos) << r.output;
    std::vector<pid_t> children;  // the servers, the janitor and the command
    for (pid_t pid; lines >> pid;) children.push_back(pid);
    EXPECT_GE(children.size(), 3u) << r.output;

    EXPECT_TRUE(harness::wait_until([&] { return !fs::exists(temp); }, 10s));
    // These are not children of this test and their parent is dead, so they may linger as zombies;
    // gone accepts that where alive would not.
    EXPECT_TRUE(harness::wait_until(
        [&] { return std::all_of(children.begin(), children.end(), gone); }, 10s));
}
