/*
 * Runs a test process's private X display, window manager and sound server as child processes, and
 * drives them through command-line tools. Each child comes from spawn, which gives it a log file
 * in place of a terminal, and a Process object owns its pid, reaps it and stops it. The
 * constructor makes a temporary folder, points the environment into it and starts the servers in
 * order, and shutdown undoes this both on failure and at the end. The window and most of the sound
 * helpers go through run, parsing the printed text or checking the exit status.
 */
#include "harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace harness {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Splits each entry at its first '=' only, so "A=b=c" becomes A with the value "b=c". Keying by
// name lets an override replace or erase an entry instead of adding a duplicate.
std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// Returns as soon as the fork succeeds. A command that cannot be executed therefore throws nothing
// here: it shows up later as exit status 127 from wait.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& output_file, const Env& overrides) {
    if (argv.empty()) throw std::invalid_argument("harness: empty command");
    // Everything the child needs is built before fork: only async-signal-safe
    // calls happen in between fork and exec.
    auto env = current_environment();
    // Overrides apply in order, so when a name occurs twice the later entry wins.
    for (const auto& [name, value] : overrides) {
        if (value.empty())
            env.erase(name);
        else
            env[name] = value;
    }
    // All strings are in place before any pointer to them is taken, because a growing vector moves
    // its strings and would leave earlier pointers dangling.
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    std::string out = output_file.string();
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("harness: fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Servers and programs die with the test process, however it ends,
        // by SIGTERM, so that Xvfb removes its socket: in a group of their
        // own, a SIGKILL to the test's group (a ctest time-out) misses them.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If the parent went away
        // between fork and prctl, the parent pid has already changed, and the child leaves by
        // itself.
        if (getppid() != parent) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || fd < 0) _exit(127);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        // Returns only on failure. The program is looked up in the PATH of this process, not in
        // the one inside envp.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Folds both kinds of ending into one number: exit code 3 gives 3, and death by SIGKILL (9) gives
// 128 + 9 = 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The number after `key` in xwininfo's output, or nullopt.
std::optional<int> field(const std::string& text, const std::string& key) {
    // Takes the first match, case-sensitively, so "Width:" does not hit "Border width:". atoi
    // skips the blanks after the key and accepts a minus sign; text that is no number gives 0, not
    // nullopt.
    auto at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(text.c_str() + at + key.size());
}

}  // namespace

// ---- Process ---------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv, const fs::path& output_file, const Env& env)
    : pid_(spawn(argv, output_file, env)), output_file_(output_file) {}

// The default member values come first, so the assignment finds pid_ at -1 and has no old child to
// stop.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child being replaced is stopped first; once its pid is overwritten nothing could
        // stop or reap it.
        if (pid_ > 0 && !status_) stop();
        // Resetting the source to -1 leaves one owner per child, so the moved-from object's
        // destructor does not stop it.
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        output_file_ = std::move(other.output_file_);
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0 && !status_) stop();
}

// Tests whether a status exists, not its value, so a child that exited with 0 counts as ended. The
// check also reaps a finished child.
bool Process::running() { return pid_ > 0 && !wait(0ms); }

// Polls without blocking every 5 ms. The status is kept in status_ because the kernel hands it out
// once; later calls return the stored value without touching the pid again.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    auto deadline = Clock::now() + timeout;
    while (!status_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = decode_status(status);
            break;
        }
        // A result of 0 means still running, and EINTR is simply retried. Other errors, such as no
        // such child, are recorded as -1 so that callers stop waiting.
        if (r < 0 && errno != EINTR) {
            status_ = -1;
            break;
        }
        // Checked after waitpid, so a timeout of zero still makes one real check; running and stop
        // depend on that.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

// Gives -1 when there is no child. For one that has already ended it returns the stored status and
// sends no signal, since a reaped pid may by then belong to another process.
int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (!wait(0ms)) {
        kill(pid_, SIGTERM);
        if (!wait(grace)) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this normally returns within a poll step; the long
            // limit is there because the dereference below needs a status.
            wait(std::chrono::hours(1));
        }
    }
    return *status_;
}

// Reads the file anew on each call, so output can be inspected while the child is still running.
std::string Process::output() const { return output_file_.empty() ? "" : read_file(output_file_); }

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// The limit does not interrupt a slow check: one that runs a command for 5 s can overrun by that
// much.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// ---- Harness: servers ------------------------------------------------------

namespace {
// Reads Xvfb's display number from `fd` (up to the line end); "" when Xvfb
// ends or does not answer in time.
std::string read_display_number(int fd) {
    std::string number;
    auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Short poll slices bring the loop back to its deadline even if nothing arrives; an
        // interrupted poll is retried the same way.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        // A read of 0 is end of file, which comes when the last write end closes, as when Xvfb
        // exits.
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    return number;
}
}  // namespace

Harness::Harness(Options options) : options_(options) {
    // mkdtemp replaces the X characters in place, so after the call the string holds the real
    // folder name.
    std::string pattern = (fs::temp_directory_path() / "talvenor-harness-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("harness: mkdtemp failed");
    temp_ = pattern;
    try {
        // Started before the folder is filled, so that an abrupt end during the rest of the set-up
        // is covered too.
        start_janitor();
        fs::create_directories(temp_ / "runtime");
        fs::permissions(temp_ / "runtime", fs::perms::owner_all);
        fs::create_directories(temp_ / "home");
        fs::create_directories(temp_ / "logs");
        // Stops PulseAudio client libraries from launching a daemon of their own when they find no
        // server.
        std::ofstream(temp_ / "client.conf") << "autospawn = no\n";
        {
            std::ofstream cookie(temp_ / "cookie", std::ios::binary);
            std::random_device rd;
            for (int i = 0; i < 256; ++i) cookie.put(static_cast<char>(rd() & 0xff));
        }
        set_env("XDG_RUNTIME_DIR", (temp_ / "runtime").string());
        set_env("PULSE_CLIENTCONFIG", (temp_ / "client.conf").string());
        set_env("PULSE_COOKIE", (temp_ / "cookie").string());
        set_env("PULSE_SERVER", "unix:" + (temp_ / "no-pulse-server").string());
        set_env("JACK_NO_START_SERVER", "1");
        set_env("SDL_RENDER_DRIVER", "software");
        set_env("SDL_FRAMEBUFFER_ACCELERATION", "0");
        // Xvfb comes first because openbox and the later X tools need the DISPLAY it sets.
        start_xvfb();
        if (options_.openbox) start_openbox();
        if (options_.pulse) start_pulse();
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the servers,
        // environment and folder have to be undone here.
        shutdown();
        throw;
    }
}

Harness::~Harness() { shutdown(); }

// Stops the X client before its X server, and everything before the folder holding the logs and
// sockets goes. A repeated call is harmless: stopped servers return their stored status, and the
// other members have been reset.
void Harness::shutdown() {
    pulse_.stop();
    openbox_.stop();
    xvfb_.stop();
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
        // A saved empty string is put back as an empty variable, while nullopt means the variable
        // did not exist and is unset again.
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    saved_env_.clear();
    std::error_code ignored;
    // The error_code form reports file errors without throwing, which matters because shutdown
    // also runs from the destructor.
    if (!temp_.empty()) fs::remove_all(temp_, ignored);
    temp_.clear();
    // The janitor is ended only after the folder is removed, so it still stands by if this process
    // dies during the removal.
    if (janitor_ > 0) {
        kill(janitor_, SIGKILL);
        waitpid(janitor_, nullptr, 0);
        janitor_ = -1;
    }
    if (janitor_pipe_ >= 0) close(janitor_pipe_);
    janitor_pipe_ = -1;
}

void Harness::start_janitor() {
    // The janitor reads a pipe that only this process holds open: end of
    // file means this process is gone, however it ended.
    int fds[2];
    // Close-on-exec keeps the write end out of other commands and of the janitor itself. A copy
    // held by either would delay end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("harness: pipe failed");
    std::string dir = temp_.string();
    // cat blocks until end of file, then the pause gives dying servers time to finish. The folder
    // arrives as $0 instead of being pasted into the script, so blanks or quotes in the path need
    // no escaping.
    const char* argv[] = {"sh", "-c", "cat >/dev/null; sleep 1; exec rm -rf -- \"$0\"", dir.c_str(), nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("harness: fork failed");
    }
    if (pid == 0) {
        // Its own session, so that killing this process's group (as ctest
        // does on a time-out) leaves the janitor to do its work.
        setsid();
        // The duplicate does not inherit close-on-exec, so standard input survives exec while both
        // original descriptors close.
        dup2(fds[0], 0);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("sh", const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[0]);
    janitor_ = pid;
    janitor_pipe_ = fds[1];
}

// Saves the old value only the first time a name is set. With pulse on, PULSE_SERVER is set twice;
// saving again would record the harness's own value and restore that at the end.
void Harness::set_env(const std::string& name, const std::string& value) {
    bool seen = false;
    for (const auto& saved : saved_env_) seen = seen || saved.first == name;
    if (!seen) {
        const char* old = std::getenv(name.c_str());
        saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv(name.c_str(), value.c_str(), 1);
}

void Harness::start_xvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("harness: pipe failed");
    // Only the write end reaches Xvfb, which writes its display number there.
    fcntl(fds[1], F_SETFD, 0);
    std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    try {
        // -noreset: a server that resets whenever its last client leaves
        // (every xwininfo before the first window) refuses new clients meanwhile.
        xvfb_ = Process({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-nolisten", "tcp",
                         "-noreset"},
                        temp_ / "logs" / "xvfb.log");
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // As long as this copy stayed open, an Xvfb that died early would cause no end of file, and
    // the read would last its full 15 s.
    close(fds[1]);
    std::string number = read_display_number(fds[0]);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("harness: Xvfb did not start: " + xvfb_.output());
    display_ = ":" + number;
    set_env("DISPLAY", display_);
}

namespace {
// Servers get a home inside the temporary folder, so nothing lands in the real one.
Env server_env(const fs::path& temp) {
    // These values reach only the servers given this list; the test process and the programs it
    // starts keep their own HOME.
    fs::path home = temp / "home";
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()}};
}
}  // namespace

void Harness::start_openbox() {
    openbox_ = Process({"openbox", "--sm-disable"}, temp_ / "logs" / "openbox.log", server_env(temp_));
    bool up = wait_until(
        [&] {
            // A dead openbox ends the wait at once instead of using up the 15 s; the check after
            // the wait then tells this apart from success.
            if (!openbox_.running()) return true;
            auto r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5s);
            return r.status == 0 && r.output.find("window id #") != std::string::npos;
        },
        15s);
    if (!up || !openbox_.running())
        throw std::runtime_error("harness: openbox did not take the display " + display_ + ": " +
                                 openbox_.output() + "\nXvfb (" + (xvfb_.running() ? "running" : "ended") +
                                 "): " + xvfb_.output());
}

void Harness::start_pulse() {
    fs::path socket = temp_ / "runtime" / "pulse.sock";
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before pulseaudio reads it. The sink's monitor is the default source, so whatever is played
    // to the sink is what recorders hear.
    std::ofstream(temp_ / "pulse.pa") << "load-module module-null-sink sink_name=talvenor_sink rate=44100\n"
                                         "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                      << socket.string()
                                      << "\n"
                                         "set-default-sink talvenor_sink\n"
                                         "set-default-source talvenor_sink.monitor\n";
    Env env = server_env(temp_);
    env.emplace_back("PULSE_RUNTIME_PATH", (temp_ / "runtime" / "pulse").string());
    env.emplace_back("PULSE_STATE_PATH", (temp_ / "home" / "pulse-state").string());
    pulse_ = Process({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--system=no", "--log-target=stderr", "-F", (temp_ / "pulse.pa").string()},
                     temp_ / "logs" / "pulse.log", env);
    // Must come before the polling, since pactl finds the server through this inherited variable.
    set_env("PULSE_SERVER", "unix:" + socket.string());
    bool up = wait_until(
        [&] {
            if (!pulse_.running()) return true;
            // Looking for the socket first avoids starting pactl over and over while nothing can
            // answer.
            return fs::exists(socket) && run({"pactl", "info"}, 5s).status == 0;
        },
        15s);
    if (!up || !pulse_.running())
        throw std::runtime_error("harness: PulseAudio did not start: " + pulse_.output());
}

// ---- Harness: commands -----------------------------------------------------

std::vector<pid_t> Harness::server_pids() const {
    std::vector<pid_t> pids;
    // A pid stays listed after its server has ended, because Process keeps it.
    for (const Process* p : {&xvfb_, &openbox_, &pulse_})
        if (p->pid() > 0) pids.push_back(p->pid());
    return pids;
}

// Calling again with the same name returns the existing folder with its contents.
fs::path Harness::make_dir(const std::string& name) const {
    fs::path dir = temp_ / name;
    fs::create_directories(dir);
    return dir;
}

Process Harness::start(const std::vector<std::string>& argv, const Env& env) const {
    static int counter = 0;
    // The counter gives each command its own log, such as "xprop-3.log". spawn appends to existing
    // files, so a reused name would mix the output of two commands. An empty argv throws from at.
    fs::path log = temp_ / "logs" / (fs::path(argv.at(0)).filename().string() + "-" + std::to_string(++counter) + ".log");
    return Process(argv, log, env);
}

// After a timeout the status stays nullopt even though stop obtains one, so callers can tell a
// killed command from one that ended. Output is read last, once the command has finished writing.
RunResult Harness::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, const Env& env) const {
    Process p = start(argv, env);
    RunResult result;
    result.status = p.wait(timeout);
    if (!result.status) p.stop(1s);
    result.output = p.output();
    return result;
}

fs::path Harness::program_path() {
    const char* dir = std::getenv("TALVENOR_BINARY_DIR");
    return fs::path(dir && *dir ? dir : TALVENOR_BINARY_DIR) / "talvenor";
}

Process Harness::start_program(const fs::path& appdata, const std::vector<std::string>& args, const Env& env) const {
    std::vector<std::string> argv{program_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Env all{{"APPDATA", appdata.string()}};
    // Caller entries follow APPDATA, so a caller that passes its own APPDATA overrides the folder.
    all.insert(all.end(), env.begin(), env.end());
    return start(argv, all);
}

// ---- Harness: windows ------------------------------------------------------

std::optional<unsigned long> Harness::wait_for_window(const std::string& title,
                                                      std::chrono::milliseconds timeout) const {
    std::optional<unsigned long> id;
    wait_until(
        [&] {
            auto r = run({"xwininfo", "-name", title}, 5s);
            // An empty optional also differs from 0, so a command that timed out counts as a
            // failure here, as in the other helpers.
            if (r.status != 0) return false;
            auto at = r.output.find("Window id: ");
            if (at == std::string::npos) return false;
            // Skips the 11 characters of the search text and reads hexadecimal with its 0x prefix:
            // "0x1400003" gives 20971523.
            id = std::strtoul(r.output.c_str() + at + 11, nullptr, 16);
            return true;
        },
        timeout);
    return id;
}

std::optional<WindowInfo> Harness::window_info(unsigned long window) const {
    auto r = run({"xwininfo", "-id", std::to_string(window)}, 5s);
    if (r.status != 0) return std::nullopt;
    auto x = field(r.output, "Absolute upper-left X:");
    auto y = field(r.output, "Absolute upper-left Y:");
    auto w = field(r.output, "Width:");
    auto h = field(r.output, "Height:");
    if (!x || !y || !w || !h) return std::nullopt;
    return WindowInfo{*x, *y, *w, *h, r.output.find("IsViewable") != std::string::npos};
}

// Widens the client area by the frame's borders. A 640x480 client at (100, 50) with extents 1, 1,
// 20, 5 gives a 642x505 frame at (99, 30).
std::optional<WindowInfo> Harness::frame_info(unsigned long window) const {
    auto info = window_info(window);
    if (!info) return info;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    std::string extents = window_property(window, "_NET_FRAME_EXTENTS");
    int l = 0, r = 0, t = 0, b = 0;
    auto eq = extents.find('=');
    // All four numbers must parse; otherwise, as for a window without the property, the client
    // area is returned unchanged.
    if (eq != std::string::npos && std::sscanf(extents.c_str() + eq + 1, "%d, %d, %d, %d", &l, &r, &t, &b) == 4) {
        info->x -= l;
        info->y -= t;
        info->width += l + r;
        info->height += t + b;
    }
    return info;
}

std::string Harness::window_property(unsigned long window, const std::string& property) const {
    auto r = run({"xprop", "-id", std::to_string(window), property}, 5s);
    // xprop can exit with 0 for a missing property and say so only in its text, so the status
    // alone is not enough.
    if (r.status != 0 || r.output.find("not found") != std::string::npos ||
        r.output.find("no such atom") != std::string::npos)
        return "";
    return r.output;
}

// Only sends the request; the caller still has to wait for the program to react. The window must
// exist, because Xlib's default error handler ends the process on a bad window id.
void Harness::close_window(unsigned long window) const {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (!dpy) throw std::runtime_error("harness: cannot open " + display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

void Harness::screenshot(const fs::path& file) const {
    auto r = run({"import", "-window", "root", file.string()}, 30s);
    if (r.status != 0) throw std::runtime_error("harness: screenshot failed: " + r.output);
}

// ---- Harness: sound --------------------------------------------------------

void Harness::play_wav(const fs::path& wav) const {
    // The timeout also bounds the sound: a file that plays for longer than 120 s is cut off and
    // reported as a failure.
    auto r = run({"paplay", wav.string()}, 120s);
    if (r.status != 0) throw std::runtime_error("harness: paplay failed: " + r.output);
}

// The caller must hold on to the result, since destroying it stops the player.
Process Harness::play_wav_async(const fs::path& wav) const { return start({"paplay", wav.string()}); }

void Harness::make_speech_wav(const std::string& text, const fs::path& wav, double pad_before,
                              double pad_after) const {
    // The name is fixed, so two calls on one harness must not overlap.
    fs::path raw = temp_ / "espeak-raw.wav";
    auto r = run({"espeak-ng", "-v", "ja", "-w", raw.string(), text}, 60s);
    if (r.status != 0) throw std::runtime_error("harness: espeak-ng failed: " + r.output);
    r = run({"sox", raw.string(), "-r", "44100", "-c", "1", "-b", "16", wav.string(), "pad",
             std::to_string(pad_before), std::to_string(pad_after)},
            60s);
    // Removed before sox's status is checked, so the intermediate file goes away on failure too.
    fs::remove(raw);
    if (r.status != 0) throw std::runtime_error("harness: sox failed: " + r.output);
}

void Harness::make_tone_wav(double frequency, double seconds, double amplitude, const fs::path& wav) const {
    auto r = run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth",
                  std::to_string(seconds), "sine", std::to_string(frequency), "vol", std::to_string(amplitude)},
                 60s);
    if (r.status != 0) throw std::runtime_error("harness: sox failed: " + r.output);
}

// The fifo must exist before pacat is told to open it. Its name is fixed inside the harness
// folder, so a harness can have one player at a time and must outlive it.
PacedPlayer::PacedPlayer(const Harness& h) : fifo_(h.temp_dir() / "paced-player.fifo") {
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("harness: mkfifo failed: " + fifo_.string());
    player_ = h.start({"pacat", "--playback", "--raw", "--format=float32le", "--rate=44100", "--channels=1",
                       "--latency-msec=5", fifo_.string()});
    fd_ = open(fifo_.c_str(), O_WRONLY);  // waits for pacat to open its end
    if (fd_ < 0) throw std::runtime_error("harness: cannot open " + fifo_.string());
}

PacedPlayer::~PacedPlayer() {
    // Closing the write end gives pacat end of file, but stop sends SIGTERM right after, so sound
    // still buffered may not be heard.
    close(fd_);
    player_.stop(1s);
    fs::remove(fifo_);
}

void PacedPlayer::play(const std::vector<float>& samples) const {
    constexpr std::size_t chunk = 220;  // 5 ms
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < samples.size(); i += chunk) {
        // Each due time is counted from the start, not from the previous chunk, so delays do not
        // add up: the chunk at sample 440 is due at 9977 microseconds.
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / 44100));
        const char* p = reinterpret_cast<const char*>(samples.data() + i);
        // The last chunk may be short: 500 samples go out as 220, 220 and 60, the last being 240
        // bytes.
        std::size_t left = std::min(chunk, samples.size() - i) * sizeof(float);
        // A pipe may take fewer bytes than offered, so the rest is written again from where it
        // stopped.
        while (left > 0) {
            const ssize_t n = write(fd_, p, left);
            if (n <= 0) throw std::runtime_error("harness: the player stopped reading");
            p += n, left -= static_cast<std::size_t>(n);
        }
    }
}

// The length is cut to whole samples: 0.5 s gives 22050. An amplitude of 1.0 is full scale for
// float samples.
std::vector<float> sine_samples(double frequency, double seconds, double amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 44100.0));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / 44100.0));
    return samples;
}

}  // namespace harness
