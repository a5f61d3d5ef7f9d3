#include "platform/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "logging/log.h"
#include "tk/tk.h"

extern char** environ;

namespace platform {
namespace {

Display* tk_display() {
    Tcl_Interp* in = tk::interp();
    Tk_Window main = in ? Tk_MainWindow(in) : nullptr;
    if (!main) throw Error("no display: Tk is not running");
    return Tk_Display(main);
}

// Catches X errors on Tk's display while it lives: an error there that Tk has
// no handler for would end the process.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* d) : display_(d) {
        handler_ = Tk_CreateErrorHandler(d, -1, -1, -1, &XErrorTrap::on_error, this);
    }
    ~XErrorTrap() {
        XSync(display_, False);
        Tk_DeleteErrorHandler(handler_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server's answers; throws for an error among them.
    void check(const char* what) {
        XSync(display_, False);
        if (error_code_ == 0) return;
        char text[256] = {};
        XGetErrorText(display_, error_code_, text, sizeof text);
        error_code_ = 0;
        throw Error(std::string(what) + ": " + text);
    }
    // Forgets errors so far (windows may vanish while they are looked at).
    void clear() {
        XSync(display_, False);
        error_code_ = 0;
    }

private:
    static int on_error(ClientData cd, XErrorEvent* e) {
        auto* self = static_cast<XErrorTrap*>(cd);
        if (self->error_code_ == 0) self->error_code_ = e->error_code;
        return 0;
    }
    Display* display_;
    Tk_ErrorHandler handler_;
    int error_code_ = 0;
};

std::string latin1_to_utf8(const unsigned char* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The title as UTF-8: _NET_WM_NAME when the window has one, else WM_NAME.
std::optional<std::string> window_title(Display* d, Window w, Atom net_wm_name, Atom utf8) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, net_wm_name, 0, LONG_MAX / 4, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        std::optional<std::string> title;
        if (type == utf8 && format == 8) title.emplace(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (title) return title;
    }
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value) return std::nullopt;
    std::optional<std::string> title;
    if (prop.format == 8 && prop.encoding == XA_STRING) {
        title = latin1_to_utf8(prop.value, prop.nitems);
    } else if (prop.format == 8 && prop.encoding == utf8) {
        title.emplace(reinterpret_cast<char*>(prop.value), prop.nitems);
    } else {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && list) {
            if (n > 0 && list[0]) title = list[0];
            XFreeStringList(list);
        }
    }
    XFree(prop.value);
    return title;
}

std::vector<Window> children_of(Display* d, Window w, Window* parent = nullptr) {
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, w, &root, &up, &kids, &n)) throw Error("the window no longer exists");
    if (kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    if (parent) *parent = up;
    return out;
}

// The window manager's frame: the ancestor that is a child of the root, or
// the window itself when it has no frame.
Window frame_of(Display* d, Window w) {
    Window root = DefaultRootWindow(d);
    for (;;) {
        Window parent = 0;
        children_of(d, w, &parent);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

XWindowAttributes attributes(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) throw Error("the window no longer exists");
    return a;
}

}  // namespace

void set_app_user_model_id(std::string_view) {}

WindowId find_window(std::string_view title) {
    Display* d = tk_display();
    XErrorTrap trap(d);
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::vector<Window> pending = {DefaultRootWindow(d)};
    while (!pending.empty()) {
        Window w = pending.back();
        pending.pop_back();
        if (w != DefaultRootWindow(d)) {
            auto name = window_title(d, w, net_wm_name, utf8);
            if (name && *name == title) return w;
        }
        std::vector<Window> kids;
        try {
            kids = children_of(d, w);
        } catch (const Error&) {
            // Closed while the tree was walked: not the window looked for.
            trap.clear();
            continue;
        }
        // Reversed, so that windows are visited in the order X lists them.
        pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
    trap.check("window search");
    return 0;
}

RECT get_client_rect(WindowId window) {
    Display* d = tk_display();
    XErrorTrap trap(d);
    XWindowAttributes a = attributes(d, window);
    trap.check("client rectangle");
    return {0, 0, a.width, a.height};
}

RECT get_window_rect(WindowId window) {
    Display* d = tk_display();
    XErrorTrap trap(d);
    // The frame is a child of the root, so its position is a screen position.
    XWindowAttributes a = attributes(d, frame_of(d, window));
    trap.check("window rectangle");
    int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
    return {a.x, a.y, a.x + w, a.y + h};
}

void set_window_size(WindowId window, int width, int height) {
    RECT client = get_client_rect(window);
    RECT outer = get_window_rect(window);
    int border_w = std::max(0, (outer.right - outer.left) - (client.right - client.left));
    int border_h = std::max(0, (outer.bottom - outer.top) - (client.bottom - client.top));
    Display* d = tk_display();
    XErrorTrap trap(d);
    XResizeWindow(d, window, static_cast<unsigned>(std::max(1, width - border_w)),
                  static_cast<unsigned>(std::max(1, height - border_h)));
    trap.check("window resize");
}

namespace {

// What went wrong, in the words of xdg-open's manual for the statuses it
// documents.
std::string opener_failure(int status) {
    if (WIFSIGNALED(status))
        return "xdg-open was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    const int code = WEXITSTATUS(status);
    static const char* const meanings[] = {"Error in command line syntax",
                                           "One of the files passed on the command line did not exist",
                                           "A required tool could not be found", "The action failed"};
    std::string text = "xdg-open exited with status " + std::to_string(code);
    if (code >= 1 && code <= 4) text += std::string(" (") + meanings[code - 1] + ")";
    return text;
}

}  // namespace

void open_folder(const std::filesystem::path& folder, std::function<void(const Error&)> on_failure) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::absolute(folder, ec);
    if (ec) throw Error(ec.message() + ": " + folder.string());
    auto status = std::filesystem::status(target, ec);
    if (!std::filesystem::exists(status)) throw Error(std::strerror(ENOENT) + (": " + target.string()));
    if (!std::filesystem::is_directory(status)) throw Error(std::strerror(ENOTDIR) + (": " + target.string()));
    // An argument vector, no shell; the absolute path cannot pass for an option.
    std::string program = "xdg-open", arg = target.string();
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) throw Error(std::strerror(rc) + std::string(": xdg-open"));
    // Awaited in the background: xdg-open may run as long as the file
    // manager it started.
    std::thread([pid, arg, on_failure = std::move(on_failure)] {
        run_thread_body([&] {
            int status = 0;
            pid_t ended = -1;
            while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (ended != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
            Error error(opener_failure(status) + ": " + arg);
            tk::post([on_failure, error] { on_failure(error); });
        });
    }).detach();
}

namespace {

// Xlib's own handler calls exit(), once on each thread that loses its
// connection, and the exit handlers running twice at once corrupt the heap.
int on_x_io_error(Display* display) {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) ::pause();
    }
    log_error(std::string("X サーバーとの接続が切れました: ") + DisplayString(display));
    ::_exit(1);
}

}  // namespace

void install_x_io_error_handler() { XSetIOErrorHandler(on_x_io_error); }

std::filesystem::path program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::filesystem::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    throw Error("no home folder: HOME is unset and the user has no entry");
}

}  // namespace platform
