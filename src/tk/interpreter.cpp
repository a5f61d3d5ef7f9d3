// The interpreter's life, calling Tcl, and the event loop.
#include <algorithm>
#include <chrono>
#include <iostream>

#include "tk/internal.h"

namespace tk {
namespace detail {

Tcl_Interp* the_interp = nullptr;
bool tk_started = false;

bool main_window_gone() {
    // Without Tk there was no main window to lose, so a plain Tcl interpreter never counts as
    // gone.
    if (!tk_started || !the_interp) return false;
    bool gone = Tk_MainWindow(the_interp) == nullptr;
    // Tk_MainWindow leaves a message in the interpreter when it finds no window; cleared, it can't
    // be taken for the result of a later call.
    if (gone) Tcl_ResetResult(the_interp);
    return gone;
}

Tcl_Interp* need_interp() {
    if (!the_interp) throw Error("the Tcl interpreter is not running");
    return the_interp;
}

std::string result_text(Tcl_Interp* in) { return Tcl_GetStringResult(in); }

Tcl_Obj* string_obj(std::string_view s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

std::string obj_text(Tcl_Obj* obj) {
    Tcl_IncrRefCount(obj);
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj, &len);
    std::string out(s, static_cast<std::size_t>(len));
    Tcl_DecrRefCount(obj);
    return out;
}

}  // namespace detail

using namespace detail;

namespace {

void bgerror_command(const std::vector<std::string>& args) {
    std::string what = args.empty() ? std::string() : args[0];
    if (args.size() > 1) {
        // The options dictionary carries the Tcl stack in -errorinfo.
        Tcl_Obj* dict = string_obj(args[1]);
        // The references keep both objects alive through the lookup. `info` still belongs to the
        // dictionary, so its text is copied before the dictionary is released.
        Tcl_IncrRefCount(dict);
        Tcl_Obj* key = string_obj("-errorinfo");
        Tcl_IncrRefCount(key);
        Tcl_Obj* info = nullptr;
        if (Tcl_DictObjGet(nullptr, dict, key, &info) == TCL_OK && info) what = Tcl_GetString(info);
        Tcl_DecrRefCount(key);
        Tcl_DecrRefCount(dict);
    }
    report_error("background error", what);
}

}  // namespace

void init(const char* argv0, bool with_tk) {
    if (the_interp) throw Error("the Tcl interpreter is already running");
    Tcl_FindExecutable(argv0);
    // Without a locale Tcl would pick iso8859-1 and garble non-ASCII names.
    Tcl_SetSystemEncoding(nullptr, "utf-8");
    Tcl_Interp* in = Tcl_CreateInterp();
    // Stored before Tcl_Init can fail, so after a throw from here on, shutdown must run before
    // init is tried again.
    the_interp = in;
    if (Tcl_Init(in) != TCL_OK) throw Error(result_text(in));
    // Tk_Init looks for options in argv; an empty one keeps the program's own arguments away from
    // it.
    Tcl_SetVar2Ex(in, "argv", nullptr, Tcl_NewObj(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(in, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(in, "argv0", nullptr, Tcl_NewStringObj(argv0 ? argv0 : "", -1), TCL_GLOBAL_ONLY);
    if (with_tk) {
        if (Tk_Init(in) != TCL_OK) throw Error(result_text(in));
        tk_started = true;
    }
    call({"interp", "bgerror", "", command("::tv_bgerror", bgerror_command)});
    open_poster();
}

void shutdown() {
    // Closing comes first, so no thread can post again once the queue has been emptied.
    close_poster();
    drop_posts();
    drop_timers_and_bindings();
    if (the_interp) {
        Tcl_Interp* in = the_interp;
        // Deleting the interpreter runs clean-up callbacks; with the pointer already null,
        // need_interp throws in them instead of handing out a dying interpreter.
        the_interp = nullptr;
        tk_started = false;
        Tcl_DeleteInterp(in);
    }
}

Tcl_Interp* interp() { return the_interp; }

Tcl_Obj* to_obj(const Arg& arg) {
    struct Make {
        Tcl_Obj* operator()(const std::string& s) const { return string_obj(s); }
        Tcl_Obj* operator()(std::string_view s) const { return string_obj(s); }
        Tcl_Obj* operator()(const char* s) const { return Tcl_NewStringObj(s ? s : "", -1); }
        Tcl_Obj* operator()(long long v) const { return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v)); }
        Tcl_Obj* operator()(int v) const { return Tcl_NewIntObj(v); }
        Tcl_Obj* operator()(double v) const { return Tcl_NewDoubleObj(v); }
        Tcl_Obj* operator()(const std::vector<std::string>& items) const {
            Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
            for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, list, string_obj(item));
            return list;
        }
        // A caller's object is passed through as it is, not copied; null becomes an empty object.
        Tcl_Obj* operator()(Tcl_Obj* obj) const { return obj ? obj : Tcl_NewObj(); }
    };
    return std::visit(Make{}, arg);
}

std::string call(const std::vector<Arg>& args) {
    Tcl_Interp* in = need_interp();
    std::vector<Tcl_Obj*> objv;
    objv.reserve(args.size());
    for (const auto& a : args) {
        Tcl_Obj* o = to_obj(a);
        // Holds each word for the length of the command. Objects made by to_obj start at zero
        // references and are freed by the matching decrement, while a caller's held object
        // survives it.
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    int rc = Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    std::string result = result_text(in);
    Tcl_ResetResult(in);
    // Only an error throws; other completion codes give back their result as usual.
    if (rc == TCL_ERROR) throw Error(result);
    return result;
}

std::string call(std::initializer_list<Arg> args) { return call(std::vector<Arg>(args)); }

std::vector<std::string> split_list(const std::string& list) {
    Tcl_Obj* obj = string_obj(list);
    Tcl_IncrRefCount(obj);
    int n = 0;
    Tcl_Obj** items = nullptr;
    // `items` points into `obj`, so the strings are copied out before its reference is dropped.
    // Without an interpreter Tcl has nowhere to leave a message, and the throw makes its own.
    if (Tcl_ListObjGetElements(the_interp, obj, &n, &items) != TCL_OK) {
        Tcl_DecrRefCount(obj);
        throw Error(the_interp ? result_text(the_interp) : "not a list: " + list);
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int len = 0;
        const char* s = Tcl_GetStringFromObj(items[i], &len);
        out.emplace_back(s, static_cast<std::size_t>(len));
    }
    Tcl_DecrRefCount(obj);
    return out;
}

void main_loop() { Tk_MainLoop(); }

void update() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

bool run_until(const std::function<bool()>& done, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still gets one check, and a condition met
        // by the last event counts.
        if (done()) return true;
        auto now = clock::now();
        if (now >= deadline) return false;
        // Rounded up, so 0.4 ms left waits 1 ms and not 0, which would spin. With 250 ms left the
        // timer below is set to 10.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Wake up now and then: `done` may watch state no event announces.
        Tcl_TimerToken wake = Tcl_CreateTimerHandler(static_cast<int>(std::min<long long>(left, 10)),
                                                     [](ClientData) {}, nullptr);
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        // Takes the timer off if another event ended the wait first; one that has already fired is
        // ignored.
        Tcl_DeleteTimerHandler(wake);
    }
}

void report_error(std::string_view where, std::string_view what) {
    std::cerr << "Error in callback (" << where << "):\n" << what << std::endl;
}

}  // namespace tk
