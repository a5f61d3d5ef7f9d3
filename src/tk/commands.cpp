// Commands, bindings and timers, and tying commands to a window's life.
#include <map>
#include <memory>

#include "tk/internal.h"

namespace tk {

using namespace detail;

namespace {

std::vector<std::string> arg_texts(int objc, Tcl_Obj* const objv[]) {
    std::vector<std::string> out;
    out.reserve(objc > 1 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) {
        int len = 0;
        const char* s = Tcl_GetStringFromObj(objv[i], &len);
        out.emplace_back(s, static_cast<std::size_t>(len));
    }
    return out;
}

// ---- commands ----

using CommandFn = std::function<void(const std::vector<std::string>&)>;

// The box Tcl owns through the command; the callback is shared so that a
// command deleting itself while it runs keeps its function alive.
struct CommandBox {
    std::string name;
    std::shared_ptr<CommandFn> fn;
};

int command_proc(ClientData cd, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    auto* box = static_cast<CommandBox*>(cd);
    std::shared_ptr<CommandFn> fn = box->fn;
    std::string name = box->name;
    guarded(name, [&] { (*fn)(arg_texts(objc, objv)); });
    return TCL_OK;
}

void command_deleted(ClientData cd) { delete static_cast<CommandBox*>(cd); }

// ---- timers ----

struct Timer {
    std::function<void()> fn;
    Tcl_TimerToken token = nullptr;  // null for an idle call
};

std::map<TimerId, Timer> timers;
TimerId last_timer = 0;

void timer_proc(ClientData cd) {
    auto id = static_cast<TimerId>(reinterpret_cast<std::uintptr_t>(cd));
    auto it = timers.find(id);
    if (it == timers.end()) return;
    std::function<void()> fn = std::move(it->second.fn);
    timers.erase(it);
    // Timers still pending when the main window goes never run.
    if (main_window_gone()) return;
    guarded("timer", fn);
}

TimerId add_timer(std::function<void()> fn, int ms, bool idle) {
    need_interp();
    if (main_window_gone()) throw Error("can't schedule a timer: application has been destroyed");
    TimerId id = ++last_timer;
    auto cd = reinterpret_cast<ClientData>(static_cast<std::uintptr_t>(id));
    Timer& t = timers[id];
    t.fn = std::move(fn);
    if (idle)
        Tcl_DoWhenIdle(timer_proc, cd);
    else
        t.token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, cd);
    return id;
}

void drop_timer(std::map<TimerId, Timer>::iterator it) {
    if (it->second.token)
        Tcl_DeleteTimerHandler(it->second.token);
    else
        Tcl_CancelIdleCall(timer_proc, reinterpret_cast<ClientData>(static_cast<std::uintptr_t>(it->first)));
    timers.erase(it);
}

// ---- bindings ----

// Commands made for bindings, per tag and sequence, deleted with the binding.
std::map<std::pair<std::string, std::string>, std::vector<std::string>> binding_commands;

}  // namespace

void detail::drop_timers_and_bindings() {
    while (!timers.empty()) drop_timer(timers.begin());
    binding_commands.clear();
}

std::string unique_name(std::string_view prefix) {
    static unsigned long long last = 0;
    return std::string(prefix) + "#" + std::to_string(++last);
}

std::string command(std::string name, std::function<void(const std::vector<std::string>&)> fn) {
    Tcl_Interp* in = need_interp();
    if (name.empty()) name = unique_name("::tv_callback");
    auto* box = new CommandBox{name, std::make_shared<CommandFn>(std::move(fn))};
    Tcl_CreateObjCommand(in, name.c_str(), command_proc, box, command_deleted);
    return name;
}

std::string command(std::function<void()> fn) {
    // Widgets such as scales append their value; a plain callback ignores it.
    return command("", [fn = std::move(fn)](const std::vector<std::string>&) { fn(); });
}

void delete_command(const std::string& name) {
    if (the_interp) Tcl_DeleteCommand(the_interp, name.c_str());
}

namespace {

// Tk drops the handler with its window, so the box is freed here, on the
// one DestroyNotify a window gets.
void destroy_handler(ClientData cd, XEvent* event) {
    if (event->type != DestroyNotify) return;
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(cd));
    if (the_interp) guarded("on destroy", *fn);
}

}  // namespace

void on_destroy(const std::string& window, std::function<void()> fn) {
    Tcl_Interp* in = need_interp();
    Tk_Window main = tk_started ? Tk_MainWindow(in) : nullptr;
    Tk_Window widget = main ? Tk_NameToWindow(in, window.c_str(), main) : nullptr;
    if (!widget) {
        std::string msg = main ? result_text(in) : "no Tk window: " + window;
        Tcl_ResetResult(in);
        throw Error(msg);
    }
    Tk_CreateEventHandler(widget, StructureNotifyMask, destroy_handler,
                          new std::function<void()>(std::move(fn)));
}

std::string command_for(const std::string& window, std::function<void()> fn) {
    std::string name = command(std::move(fn));
    try {
        on_destroy(window, [name] { delete_command(name); });
    } catch (...) {
        delete_command(name);
        throw;
    }
    return name;
}

void bind(const std::string& tag, const std::string& sequence,
          std::function<void(const std::vector<std::string>&)> fn, std::vector<std::string> fields,
          bool add) {
    auto key = std::make_pair(tag, sequence);
    if (!add) {
        auto it = binding_commands.find(key);
        if (it != binding_commands.end()) {
            for (const auto& name : it->second) delete_command(name);
            binding_commands.erase(it);
        }
    }
    std::string name = command("", std::move(fn));
    fields.insert(fields.begin(), name);
    // A list of the command and the %-fields: bind substitutes each field
    // as a proper list element, so event text can never run as a script.
    std::string script = obj_text(to_obj(fields));
    try {
        call({"bind", tag, sequence, add ? "+" + script : script});
    } catch (...) {
        delete_command(name);
        throw;
    }
    binding_commands[key].push_back(name);
}

void unbind(const std::string& tag, const std::string& sequence) {
    call({"bind", tag, sequence, ""});
    auto it = binding_commands.find({tag, sequence});
    if (it == binding_commands.end()) return;
    for (const auto& name : it->second) delete_command(name);
    binding_commands.erase(it);
}

TimerId after(int ms, std::function<void()> fn) { return add_timer(std::move(fn), ms, false); }

TimerId after_idle(std::function<void()> fn) { return add_timer(std::move(fn), 0, true); }

void cancel(TimerId id) {
    auto it = timers.find(id);
    if (it != timers.end()) drop_timer(it);
}

}  // namespace tk
