/*
 * Wraps one Tcl interpreter, with or without Tk, so that C++ code can run commands, share
 * variables, receive callbacks and show dialogs using standard strings and functions. Calls into
 * Tcl go through `call`, which turns arguments into Tcl objects and a Tcl error into an Error.
 * Calls back arrive in C procedures that find their function through the client data and run it
 * under `guarded`. init has to come first, and shutdown undoes it in a fixed order. The state is
 * shared by the whole file without locks, except the poster, whose mutex lets other threads queue
 * closures for the thread that ran init.
 */
#include "tk/tk.h"

#include <tk.h>
#include <tkInt.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tk {
namespace {

// Set by init as soon as the interpreter exists and cleared by shutdown before it is deleted, so
// clean-up callbacks can test it to see whether Tcl may still be called.
Tcl_Interp* the_interp = nullptr;
// Stays true after the main window is destroyed; that is how main_window_gone tells a lost window
// from Tk never having started.
bool tk_started = false;

// Tk ran and its main window has been destroyed.
bool main_window_gone() {
    if (!tk_started || !the_interp) return false;
    bool gone = Tk_MainWindow(the_interp) == nullptr;
    if (gone) Tcl_ResetResult(the_interp);
    return gone;
}

Tcl_Interp* need_interp() {
    if (!the_interp) throw Error("the Tcl interpreter is not running");
    return the_interp;
}

std::string result_text(Tcl_Interp* in) { return Tcl_GetStringResult(in); }

// Runs a callback Tcl invoked; nothing thrown may cross back into Tcl.
template <class Fn>
void guarded(std::string_view where, Fn&& fn) noexcept {
    // The handlers run under noexcept too, so an exception escaping from report_error would end
    // the program.
    try {
        fn();
    } catch (const std::exception& e) {
        report_error(where, e.what());
    } catch (...) {
        report_error(where, "unknown exception");
    }
}

std::vector<std::string> arg_texts(int objc, Tcl_Obj* const objv[]) {
    std::vector<std::string> out;
    // Word 0 is the command's own name and is left out: three words give two strings.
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
    // Kept only to say in an error report which command failed.
    std::string name;
    std::shared_ptr<CommandFn> fn;
};

int command_proc(ClientData cd, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    auto* box = static_cast<CommandBox*>(cd);
    // The function may delete or replace its own command, which frees the box. Both members are
    // copied first, and the box is not touched after the call starts.
    std::shared_ptr<CommandFn> fn = box->fn;
    std::string name = box->name;
    guarded(name, [&] { (*fn)(arg_texts(objc, objv)); });
    // Returned even when the callback threw: the error has been reported, and the calling script
    // carries on.
    return TCL_OK;
}

// Tcl calls this when the command is deleted, when another takes its name, and when the
// interpreter goes, so no other code may free a registered box.
void command_deleted(ClientData cd) { delete static_cast<CommandBox*>(cd); }

// ---- traces ----

struct TraceBox {
    // The key under which `traces` lists this box.
    std::string var;
    std::shared_ptr<std::function<void()>> fn;
};

// The traces this layer put on each variable, so they can be taken off again.
std::unordered_map<std::string, std::vector<TraceBox*>> traces;

// Tcl finds a trace to remove by its flags as well as its procedure and data, so adding and
// removing share this one mask. Unsets are included so that the box is freed when the variable
// goes.
constexpr int trace_flags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

void forget_trace(TraceBox* box) {
    auto it = traces.find(box->var);
    if (it == traces.end()) return;
    std::erase(it->second, box);
    // The entry goes with its last box, so names of variables that no longer exist don't pile up.
    if (it->second.empty()) traces.erase(it);
}

char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) {
    auto* box = static_cast<TraceBox*>(cd);
    if (flags & TCL_TRACE_UNSETS) {
        // Tcl drops every trace of an unset variable.
        if (flags & TCL_TRACE_DESTROYED) {
            // This is the last call for the trace. The box leaves the list before it is freed, or
            // remove_traces_and_unset would later free it a second time.
            forget_trace(box);
            delete box;
        }
        return nullptr;
    }
    // The callback may take off this very trace and free the box. The copy keeps the function
    // alive, and the label below is built from the box before the function runs.
    std::shared_ptr<std::function<void()>> fn = box->fn;
    guarded("write trace on " + box->var, [&] { (*fn)(); });
    return nullptr;
}

// ---- timers ----

struct Timer {
    std::function<void()> fn;
    Tcl_TimerToken token = nullptr;  // null for an idle call
};

// An entry lives from scheduling until its callback is about to run or it is cancelled, which is
// what `pending` reports.
std::map<TimerId, Timer> timers;
// The first id is 1 and ids are not handed out again, so cancelling an old id can't hit a newer
// timer.
TimerId last_timer = 0;

void timer_proc(ClientData cd) {
    // The client data is the id itself and not a pointer, so a call for an entry already dropped
    // finds nothing instead of reading freed memory.
    auto id = static_cast<TimerId>(reinterpret_cast<std::uintptr_t>(cd));
    auto it = timers.find(id);
    if (it == timers.end()) return;
    // Taken out and erased before it runs: the callback sees itself as no longer pending, and may
    // schedule or cancel timers without disturbing this entry.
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
    // References into a std::map stay valid as other entries come and go, so `t` can be filled in
    // step by step.
    Timer& t = timers[id];
    t.fn = std::move(fn);
    // An idle call keeps its null token, by which drop_timer later chooses how to cancel. A
    // negative delay counts as 0, so after(-5, fn) is due at once.
    if (idle)
        Tcl_DoWhenIdle(timer_proc, cd);
    else
        t.token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, cd);
    return id;
}

void drop_timer(std::map<TimerId, Timer>::iterator it) {
    // Tcl finds an idle call by procedure and client data, so the id must be cast just as
    // add_timer cast it; as ids are unique, only this call is cancelled.
    if (it->second.token)
        Tcl_DeleteTimerHandler(it->second.token);
    else
        Tcl_CancelIdleCall(timer_proc, reinterpret_cast<ClientData>(static_cast<std::uintptr_t>(it->first)));
    timers.erase(it);
}

// ---- bindings ----

// Commands made for bindings, per tag and sequence, deleted with the binding.
std::map<std::pair<std::string, std::string>, std::vector<std::string>> binding_commands;

// ---- poster ----

struct Poster {
    // Guards the other three members, which posting threads and the main thread both use.
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    bool open = false;
    Tcl_ThreadId main_thread{};
};

Poster& poster() {
    // Built on first use, which the language makes safe even when several threads arrive together.
    static Poster p;
    return p;
}

// Each queued event runs the oldest posted closure.
int poster_event(Tcl_Event*, int) {
    // The closure is taken out under the lock but run after it is released: it may call `post`,
    // which locks the same mutex and would otherwise deadlock.
    std::function<void()> fn;
    {
        std::lock_guard g(poster().lock);
        // shutdown may have emptied the queue while events were still waiting. Returning 1 tells
        // Tcl the event is finished and can be freed.
        if (poster().queue.empty()) return 1;
        fn = std::move(poster().queue.front());
        poster().queue.pop_front();
    }
    guarded("posted callback", fn);
    return 1;
}

// ---- dialogs ----

DialogHandler dialog_handler;

std::string obj_text(Tcl_Obj* obj) {
    // With this reference, a fresh object goes from 0 to 1 and back to 0 and is freed here, while
    // one held elsewhere goes from 1 to 2 and back and survives.
    Tcl_IncrRefCount(obj);
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj, &len);
    std::string out(s, static_cast<std::size_t>(len));
    Tcl_DecrRefCount(obj);
    return out;
}

// The object starts with no references: the caller must take one, or hand it to a Tcl function
// that does.
Tcl_Obj* string_obj(std::string_view s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

// The answer is the name of the button pressed, such as ok, yes or no.
std::string message_box(const std::string& icon, const std::string& type, const std::string& title,
                        const std::string& message, const std::string& parent) {
    return show_dialog({"tk_messageBox",
                        {{"-parent", parent}, {"-title", title}, {"-message", message},
                         {"-icon", icon}, {"-type", type}}});
}

void bgerror_command(const std::vector<std::string>& args) {
    // The plain message stands unless the dictionary below has a stack to put in its place.
    std::string what = args.empty() ? std::string() : args[0];
    if (args.size() > 1) {
        // The options dictionary carries the Tcl stack in -errorinfo.
        Tcl_Obj* dict = string_obj(args[1]);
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

// ---- number reading ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Only narrows the view: the result still points into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits with nothing else.
std::optional<long long> read_whole(std::string_view s) {
    // std::from_chars accepts a minus but no plus, so a leading plus is dropped: +12 is read as
    // 12.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || (!digits.empty() && !is_digit(digits.front()))) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // Refuses both a value too large for long long and trailing text: in 12a the reading stops at
    // the a, short of the end.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal number: [sign] (digits [. digits] | . digits) [e [sign] digits],
// read the same in every locale; no inf, nan or hexadecimal.
std::optional<double> read_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // The scan checks the form and from_chars then computes the value. In -1.5e3 it passes the
    // sign, one whole digit, one fraction digit and one exponent digit, and the result is -1500.
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // One digit on either side of the point is enough: 5. and .5 pass, while a lone point, a lone
    // sign and empty text don't.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        // An exponent mark needs digits after it, so 1e and 1e+ are refused and not read as 1.
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // A value beyond the range of a double, such as 1e400, is refused and not turned into
    // infinity.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> parse_int(std::string_view text) {
    std::string_view s = trim(text);
    // Whole numbers are read as integers first, because a double can't hold them all:
    // 9007199254740993 would lose its last digit. Other forms are cut toward zero, so 3.9 gives 3,
    // -3.9 gives -3 and 1e3 gives 1000.
    if (auto v = read_whole(s)) return v;
    auto d = read_decimal(s);
    if (!d) return std::nullopt;
    double t = std::trunc(*d);
    // 2^63 is exact as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The two ends differ because -2^63 itself fits in a long long and 2^63 does not. Converting a
    // value out of range would be undefined.
    if (t >= limit || t < -limit) return std::nullopt;
    return static_cast<long long>(t);
}

std::optional<double> parse_double(std::string_view text) { return read_decimal(trim(text)); }

}  // namespace

// ---- interpreter ----

void init(const char* argv0, bool with_tk) {
    if (the_interp) throw Error("the Tcl interpreter is already running");
    Tcl_FindExecutable(argv0);
    // Without a locale Tcl would pick iso8859-1 and garble non-ASCII names.
    Tcl_SetSystemEncoding(nullptr, "utf-8");
    Tcl_Interp* in = Tcl_CreateInterp();
    // Stored before the steps that can fail, so that shutdown can delete a half-started
    // interpreter.
    the_interp = in;
    if (Tcl_Init(in) != TCL_OK) throw Error(result_text(in));
    // Tk_Init takes options from argv, so an empty list keeps it from acting on the program's
    // arguments.
    Tcl_SetVar2Ex(in, "argv", nullptr, Tcl_NewObj(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(in, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(in, "argv0", nullptr, Tcl_NewStringObj(argv0 ? argv0 : "", -1), TCL_GLOBAL_ONLY);
    if (with_tk) {
        if (Tk_Init(in) != TCL_OK) throw Error(result_text(in));
        // Set only once Tk is up; otherwise a failed start would look like a main window that had
        // been destroyed.
        tk_started = true;
    }
    // The empty path means this interpreter. Errors in event scripts, which have no C++ caller to
    // throw to, go to bgerror_command from here on.
    call({"interp", "bgerror", "", command("::tv_bgerror", bgerror_command)});
    // Locked because other threads may already be calling `post`, which returns false until `open`
    // is set. The thread running init becomes the one that runs posted closures.
    std::lock_guard g(poster().lock);
    poster().main_thread = Tcl_GetCurrentThread();
    poster().open = true;
}

void shutdown() {
    // Closed before the queue is cleared, so no closure can slip in afterwards.
    close_poster();
    {
        std::lock_guard g(poster().lock);
        poster().queue.clear();
    }
    while (!timers.empty()) drop_timer(timers.begin());
    // Takes the input filter off while the interpreter still exists, and leaves `input_held` false
    // for a later init.
    hold_user_input(false);
    // Only the names are dropped here; the commands themselves go with the interpreter.
    binding_commands.clear();
    if (the_interp) {
        Tcl_Interp* in = the_interp;
        // Deletion destroys windows, commands and variables, and their callbacks run from inside
        // it. With the pointer already null, destroy_handler frees its function without running it
        // and delete_command does nothing.
        the_interp = nullptr;
        tk_started = false;
        Tcl_DeleteInterp(in);
    }
}

Tcl_Interp* interp() { return the_interp; }

// ---- calling Tcl ----

Tcl_Obj* to_obj(const Arg& arg) {
    // std::visit picks the overload for the type the Arg holds. The objects made here have no
    // references yet; the last overload passes the caller's own object through.
    struct Make {
        Tcl_Obj* operator()(const std::string& s) const { return string_obj(s); }
        Tcl_Obj* operator()(std::string_view s) const { return string_obj(s); }
        Tcl_Obj* operator()(const char* s) const { return Tcl_NewStringObj(s ? s : "", -1); }
        Tcl_Obj* operator()(long long v) const { return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v)); }
        Tcl_Obj* operator()(int v) const { return Tcl_NewIntObj(v); }
        Tcl_Obj* operator()(double v) const { return Tcl_NewDoubleObj(v); }
        Tcl_Obj* operator()(const std::vector<std::string>& items) const {
            Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
            // Each string becomes one element whatever it contains, so an item with a space in it
            // is still one item when Tcl reads the list.
            for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, list, string_obj(item));
            return list;
        }
        Tcl_Obj* operator()(Tcl_Obj* obj) const { return obj ? obj : Tcl_NewObj(); }
    };
    return std::visit(Make{}, arg);
}

std::string call(const std::vector<Arg>& args) {
    // Throws before any object is made, so there is nothing to release.
    Tcl_Interp* in = need_interp();
    std::vector<Tcl_Obj*> objv;
    objv.reserve(args.size());
    for (const auto& a : args) {
        Tcl_Obj* o = to_obj(a);
        // Evaluation needs words that are held, and a fresh object has no owner until this.
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    // The words go to the command as they are, without being parsed, so a dollar sign or bracket
    // in an argument is plain text. Global scope keeps variable names the same when a callback
    // runs inside a Tcl procedure.
    int rc = Tcl_EvalObjv(in, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    // Copied out before the reset, which discards the interpreter's result.
    std::string result = result_text(in);
    Tcl_ResetResult(in);
    if (rc == TCL_ERROR) throw Error(result);
    return result;
}

std::string call(std::initializer_list<Arg> args) { return call(std::vector<Arg>(args)); }

std::vector<std::string> split_list(const std::string& list) {
    Tcl_Obj* obj = string_obj(list);
    Tcl_IncrRefCount(obj);
    int n = 0;
    Tcl_Obj** items = nullptr;
    // The array of elements belongs to `obj`, which is therefore held until the copies are made.
    // The text a {b c} {} gives three strings: a, then b c, then an empty one.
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

// ---- variables ----

namespace {

// The variable owns the object returned. Callers read it at once, since the next write to the
// variable may free it.
Tcl_Obj* var_obj(const std::string& name) {
    Tcl_Interp* in = need_interp();
    Tcl_Obj* v = Tcl_GetVar2Ex(in, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!v) {
        std::string msg = result_text(in);
        Tcl_ResetResult(in);
        throw ReadError(msg, name);
    }
    return v;
}

// Reads the variable again for the message, so it can itself throw when the variable has gone.
ReadError bad_value(const Var& var, const char* kind) {
    return ReadError("expected " + std::string(kind) + " but got \"" + var.text() + "\" in " + var.name(),
                     var.name());
}

}  // namespace

std::string Var::text() const {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(var_obj(name_), &len);
    return std::string(s, static_cast<std::size_t>(len));
}

void Var::set_obj(Tcl_Obj* value) const {
    Tcl_Interp* in = need_interp();
    // The variable takes its own reference, so a fresh object needs no release here. Write traces
    // run inside this call, before set_obj returns.
    if (!Tcl_SetVar2Ex(in, name_.c_str(), nullptr, value, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
        std::string msg = result_text(in);
        Tcl_ResetResult(in);
        throw Error(msg);
    }
}

void Var::trace_write(std::function<void()> fn) const {
    Tcl_Interp* in = need_interp();
    auto* box = new TraceBox{name_, std::make_shared<std::function<void()>>(std::move(fn))};
    if (Tcl_TraceVar2(in, name_.c_str(), nullptr, trace_flags, trace_proc, box) != TCL_OK) {
        // Tcl did not take the box, so it is freed here; it is listed in `traces` only once the
        // trace is in place.
        delete box;
        std::string msg = result_text(in);
        Tcl_ResetResult(in);
        throw Error(msg);
    }
    traces[name_].push_back(box);
}

void Var::remove_traces_and_unset() const {
    Tcl_Interp* in = need_interp();
    auto it = traces.find(name_);
    if (it != traces.end()) {
        // The list is moved out and its entry erased first, so the loop does not depend on the
        // map.
        std::vector<TraceBox*> boxes = std::move(it->second);
        traces.erase(it);
        for (TraceBox* box : boxes) {
            // Taken off before the unset below; otherwise Tcl would call trace_proc with boxes
            // already freed.
            Tcl_UntraceVar2(in, name_.c_str(), nullptr, trace_flags, trace_proc, box);
            delete box;
        }
    }
    // No error message is asked for and the result is ignored, so a variable that is already gone
    // is passed over.
    Tcl_UnsetVar2(in, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

StringVar StringVar::create(std::string name, std::string_view seed) {
    StringVar v(std::move(name));
    // Written at once, so the variable exists when create returns; one already using the name is
    // overwritten.
    v.set(seed);
    return v;
}

void StringVar::set(std::string_view value) const { set_obj(string_obj(value)); }

IntVar IntVar::create(std::string name, long long seed) {
    IntVar v(std::move(name));
    v.set(seed);
    return v;
}

// Text that is no number gives nullopt, as can happen while a user is typing, but a missing
// variable throws ReadError from var_obj.
std::optional<long long> IntVar::try_get() const {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(var_obj(name_), &len);
    return parse_int(std::string_view(s, static_cast<std::size_t>(len)));
}

long long IntVar::get() const {
    if (auto v = try_get()) return *v;
    throw bad_value(*this, "integer");
}

void IntVar::set(long long value) const { set_obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))); }

DoubleVar DoubleVar::create(std::string name, double seed) {
    DoubleVar v(std::move(name));
    v.set(seed);
    return v;
}

std::optional<double> DoubleVar::try_get() const {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(var_obj(name_), &len);
    return parse_double(std::string_view(s, static_cast<std::size_t>(len)));
}

double DoubleVar::get() const {
    if (auto v = try_get()) return *v;
    throw bad_value(*this, "floating-point number");
}

// Stored as a number; Tcl makes the text when something asks for it.
void DoubleVar::set(double value) const { set_obj(Tcl_NewDoubleObj(value)); }

BoolVar BoolVar::create(std::string name, bool seed) {
    BoolVar v(std::move(name));
    v.set(seed);
    return v;
}

// Takes the words Tcl knows as booleans, such as yes, off or 1. With no interpreter passed, a
// refusal leaves no message behind.
std::optional<bool> BoolVar::try_get() const {
    int b = 0;
    if (Tcl_GetBooleanFromObj(nullptr, var_obj(name_), &b) != TCL_OK) return std::nullopt;
    return b != 0;
}

bool BoolVar::get() const {
    if (auto v = try_get()) return *v;
    throw bad_value(*this, "boolean");
}

void BoolVar::set(bool value) const { set_obj(Tcl_NewBooleanObj(value ? 1 : 0)); }

// Writes the variable twice: first the type's default, then the object as it stands. An IntVar
// seeded with the text abc therefore keeps that text, and try_get gives nullopt.
template <class V>
V create_seeded(std::string name, Tcl_Obj* seed) {
    V v = V::create(std::move(name));
    v.set_obj(seed);
    return v;
}

// The template's body is in this file, so other files can link only against the four types named
// here.
template StringVar create_seeded<StringVar>(std::string, Tcl_Obj*);
template IntVar create_seeded<IntVar>(std::string, Tcl_Obj*);
template DoubleVar create_seeded<DoubleVar>(std::string, Tcl_Obj*);
template BoolVar create_seeded<BoolVar>(std::string, Tcl_Obj*);

std::string unique_name(std::string_view prefix) {
    // One counter serves all prefixes: after a#1, the next name for b is b#2. It isn't locked, so
    // names are to be made on one thread.
    static unsigned long long last = 0;
    return std::string(prefix) + "#" + std::to_string(++last);
}

// ---- commands, bindings, timers ----

std::string command(std::string name, std::function<void(const std::vector<std::string>&)> fn) {
    Tcl_Interp* in = need_interp();
    if (name.empty()) name = unique_name("::tv_callback");
    auto* box = new CommandBox{name, std::make_shared<CommandFn>(std::move(fn))};
    // The box now belongs to the command. If the name was taken, Tcl deletes the old command
    // first, and command_deleted frees its box.
    Tcl_CreateObjCommand(in, name.c_str(), command_proc, box, command_deleted);
    return name;
}

std::string command(std::function<void()> fn) {
    // Widgets such as scales append their value; a plain callback ignores it.
    return command("", [fn = std::move(fn)](const std::vector<std::string>&) { fn(); });
}

void delete_command(const std::string& name) {
    // After shutdown there is nothing left to delete, so late callers can call this without
    // checking.
    if (the_interp) Tcl_DeleteCommand(the_interp, name.c_str());
}

namespace {

// Tk drops the handler with its window, so the box is freed here, on the
// one DestroyNotify a window gets.
void destroy_handler(ClientData cd, XEvent* event) {
    // The event mask also brings moves, resizes and mapping, which must leave the function in
    // place.
    if (event->type != DestroyNotify) return;
    // Owned from here on, so the function is freed whether or not it runs.
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(cd));
    if (the_interp) guarded("on destroy", *fn);
}

Tk_Window need_window(const std::string& window) {
    Tcl_Interp* in = need_interp();
    // Tk is asked only if it was started; without it, or once the main window has gone, the error
    // below uses its own message.
    Tk_Window main = tk_started ? Tk_MainWindow(in) : nullptr;
    Tk_Window widget = main ? Tk_NameToWindow(in, window.c_str(), main) : nullptr;
    if (!widget) {
        std::string msg = main ? result_text(in) : "no Tk window: " + window;
        Tcl_ResetResult(in);
        throw Error(msg);
    }
    return widget;
}

}  // namespace

// Each call adds a handler of its own, so several functions can wait on the same window.
void on_destroy(const std::string& window, std::function<void()> fn) {
    Tk_CreateEventHandler(need_window(window), StructureNotifyMask, destroy_handler,
                          new std::function<void()>(std::move(fn)));
}

namespace {

// Tk makes a window's context at its first event unless it has already
// looked (a context of another generation than the display's counts as
// unmade); marking it looked at keeps it from making one.
void mark_input_context_looked_at(TkWindow* record, bool looked) {
    if (looked) record->flags |= TK_CHECKED_IC;
    else record->flags &= ~TK_CHECKED_IC;
    // Stamped in both cases, because Tk goes by the flag only when the generation matches the
    // display's.
    record->ximGeneration = record->dispPtr->ximGeneration;
}

// On the window's first focus: Tk makes the context at the next event it
// handles for the window, here at once, and this focus goes to it as Tk
// gives each focus to a context it has.
void make_input_context_on_focus(ClientData cd, XEvent* event) {
    auto* record = static_cast<TkWindow*>(cd);
    // Nothing to do when focus is leaving, when the context already exists, or when the display
    // has no input method to make one from.
    if (event->type != FocusIn || record->inputContext || !record->dispPtr->inputMethod) return;
    mark_input_context_looked_at(record, false);
    // The event is handled before the call returns, which gives Tk its chance to make the context
    // now.
    guarded("input context", [&] { call({"event", "generate", record->pathName, "<<InputContext>>"}); });
    // The focus arrived before the context existed, so it is passed on by hand. The test is needed
    // because Tk may have failed to make one.
    if (record->inputContext) XSetICFocus(record->inputContext);
}

}  // namespace

bool has_input_context(const std::string& window) {
    // tkInt.h declares the record behind the opaque Tk_Window, hence the cast.
    return reinterpret_cast<TkWindow*>(need_window(window))->inputContext != nullptr;
}

void defer_input_context(const std::string& window) {
    auto* record = reinterpret_cast<TkWindow*>(need_window(window));
    // This has to happen before the window handles its first event, when Tk would otherwise make
    // the context.
    mark_input_context_looked_at(record, true);
    // Tk drops the handler with the window, so the record passed as client data is not used after
    // the window is gone.
    Tk_CreateEventHandler(reinterpret_cast<Tk_Window>(record), FocusChangeMask, make_input_context_on_focus, record);
}

std::string command_for(const std::string& window, std::function<void()> fn) {
    std::string name = command(std::move(fn));
    try {
        on_destroy(window, [name] { delete_command(name); });
    } catch (...) {
        // The window may not exist; without it nothing would ever delete the command.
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
            // A plain bind replaces the script, so the old commands for this tag and sequence are
            // no longer needed. With `add` they stay, and the new name joins them under the same
            // key.
            for (const auto& name : it->second) delete_command(name);
            binding_commands.erase(it);
        }
    }
    std::string name = command("", std::move(fn));
    // The command's name leads the list: the fields %x and %y give a script such as
    // ::tv_callback#7 %x %y.
    fields.insert(fields.begin(), name);
    // A list of the command and the %-fields: bind substitutes each field
    // as a proper list element, so event text can never run as a script.
    std::string script = obj_text(to_obj(fields));
    try {
        // A leading plus makes Tk append the script to what is already bound instead of replacing
        // it.
        call({"bind", tag, sequence, add ? "+" + script : script});
    } catch (...) {
        delete_command(name);
        throw;
    }
    // Listed only once Tk has accepted the binding, so the map names no command deleted by the
    // handler above.
    binding_commands[key].push_back(name);
}

void unbind(const std::string& tag, const std::string& sequence) {
    // An empty script removes the binding. It goes before its commands are deleted, so no event
    // can call one that has gone; if this throws, the list is left as it was.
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
    // An id that has already run, was cancelled or was never given out is ignored.
    if (it != timers.end()) drop_timer(it);
}

bool pending(TimerId id) { return timers.contains(id); }

namespace {

bool input_held = false;

// Drops keys, buttons and pointer motion but lets the rest through, so windows still redraw and
// resize while input is held.
Tk_RestrictAction drop_user_input(ClientData, XEvent* event) {
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        return TK_DISCARD_EVENT;
    default:
        return TK_PROCESS_EVENT;
    }
}

}  // namespace

void hold_user_input(bool held) {
    // Holds don't nest: after two calls with true, a single false lifts the filter.
    if (held == input_held) return;
    ClientData previous_arg = nullptr;
    // A null procedure tells Tk to filter nothing.
    Tk_RestrictEvents(held ? drop_user_input : nullptr, nullptr, &previous_arg);
    input_held = held;
}

// Returns once no main window is left.
void main_loop() { Tk_MainLoop(); }

void update() {
    // Handles whatever is ready, idle calls included, and stops at the first pass that finds
    // nothing.
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

bool run_until(const std::function<bool()>& done, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Comes before the time check, so even a timeout of 0 tests `done` once.
        if (done()) return true;
        auto now = clock::now();
        if (now >= deadline) return false;
        // Rounding down would turn a last fraction of a millisecond into 0 and spin; rounding up
        // waits 1 ms. The timer below waits at most 10 ms, so 250 ms left are spent in short
        // steps.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Wake up now and then: `done` may watch state no event announces.
        Tcl_TimerToken wake = Tcl_CreateTimerHandler(static_cast<int>(std::min<long long>(left, 10)),
                                                     [](ClientData) {}, nullptr);
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        // Without this, a wait ended by another event would leave its timer behind, and one would
        // add up for each turn.
        Tcl_DeleteTimerHandler(wake);
    }
}

// ---- posting ----

bool post(std::function<void()> fn) {
    Poster& p = poster();
    std::lock_guard g(p.lock);
    // False tells the caller that the closure was not queued and will not run.
    if (!p.open) return false;
    // Queued before its event, so the main thread finds a closure when that event comes up.
    p.queue.push_back(std::move(fn));
    // Tcl frees a handled event with its own allocator, so the memory has to come from ckalloc and
    // not from new.
    auto* ev = static_cast<Tcl_Event*>(static_cast<void*>(ckalloc(sizeof(Tcl_Event))));
    ev->proc = poster_event;
    ev->nextPtr = nullptr;
    // Queued under the lock, so a closed poster never touches the notifier.
    Tcl_ThreadQueueEvent(p.main_thread, ev, TCL_QUEUE_TAIL);
    // Wakes the main thread if it is asleep waiting for events; queueing alone would not.
    Tcl_ThreadAlert(p.main_thread);
    return true;
}

void close_poster() {
    // Waits for a `post` in progress, so once this returns no thread is still queueing an event.
    std::lock_guard g(poster().lock);
    poster().open = false;
}

// ---- dialogs ----

std::string DialogRequest::option(std::string_view name) const {
    for (const auto& [key, value] : options) {
        if (key != name) continue;
        // A ready object stays the caller's: read it without touching its count.
        if (auto* obj = std::get_if<Tcl_Obj*>(&value); obj && *obj) return Tcl_GetString(*obj);
        // A value that is not a ready object is converted just as `call` would convert it, so a
        // test handler reads the text Tcl would get.
        return obj_text(to_obj(value));
    }
    return {};
}

void set_dialog_handler(DialogHandler handler) { dialog_handler = std::move(handler); }

std::string show_dialog(const DialogRequest& request) {
    // Comes before any use of the interpreter, so dialogs can be answered without starting Tcl.
    if (dialog_handler) return dialog_handler(request);
    std::vector<Arg> args{request.kind};
    for (const auto& [key, value] : request.options) {
        args.emplace_back(key);
        args.push_back(value);
    }
    std::string answer;
    try {
        answer = call(args);
    } catch (const Error&) {
        // Tk's dialogs end when their parent goes, then fail on the grab
        // they release.
        if (!main_window_gone()) throw;
    }
    // A destroyed main window outranks both the answer and the error swallowed above, so callers
    // see Closed either way.
    if (main_window_gone()) throw Closed("the main window was destroyed while a dialog was shown");
    return answer;
}

void show_error(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("error", "ok", title, message, parent);
}

void show_warning(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("warning", "ok", title, message, parent);
}

void show_info(const std::string& title, const std::string& message, const std::string& parent) {
    message_box("info", "ok", title, message, parent);
}

bool ask_yes_no(const std::string& title, const std::string& message, const std::string& parent) {
    // Anything but yes counts as a no.
    return message_box("question", "yesno", title, message, parent) == "yes";
}

std::string ask_open_file(const std::string& title, const std::vector<FileType>& types,
                          const std::string& parent) {
    DialogRequest request{"tk_getOpenFile", {{"-parent", parent}, {"-title", title}}};
    if (!types.empty()) {
        // A list of {label {pattern ...}} rows; Tcl builds the text, so labels
        // and patterns with spaces or braces stay whole.
        Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
        for (const auto& type : types) {
            Tcl_Obj* row = Tcl_NewListObj(0, nullptr);
            Tcl_ListObjAppendElement(nullptr, row, string_obj(type.label));
            Tcl_ListObjAppendElement(nullptr, row, to_obj(type.patterns));
            // The outer list takes over the row here, as the row took over its label and patterns,
            // so freeing `rows` frees them all.
            Tcl_ListObjAppendElement(nullptr, rows, row);
        }
        request.options.emplace_back("-filetypes", obj_text(rows));
    }
    // Cancelling the dialog gives empty text, which is passed on to the caller.
    return show_dialog(request);
}

std::string ask_directory(const std::string& title, const std::string& parent) {
    return show_dialog({"tk_chooseDirectory", {{"-parent", parent}, {"-title", title}}});
}

std::string ask_color(const std::string& title, const std::string& initial, const std::string& parent) {
    DialogRequest request{"tk_chooseColor", {{"-parent", parent}, {"-title", title}}};
    if (!initial.empty()) request.options.emplace_back("-initialcolor", initial);
    return show_dialog(request);
}

void report_error(std::string_view where, std::string_view what) {
    std::cerr << "Error in callback (" << where << "):\n" << what << std::endl;
}

}  // namespace tk
