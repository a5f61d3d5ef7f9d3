// The toolkit layer: everything the program needs from Tcl/Tk, used on the
// main thread only (except `post`, which any thread may call).
//
// Commands are always built from Tcl objects, never by splicing text into a
// script, so user text (file names, preset names) can never run as Tcl.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tk {

// A Tcl call failed; what() is the interpreter's result text.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A control-window variable could not be read as its kind. what() is the
// technical text, for the log; `variable` names the variable that failed
// ("" when the failure is not one variable's).
struct ReadError : Error {
    explicit ReadError(const std::string& what, std::string variable = {})
        : Error(what), variable(std::move(variable)) {}
    std::string variable;
};

// The main window was destroyed while a modal dialog was shown (the control
// window was closed under a box): the dialog has no answer and the program
// is ending, so the caller's sequence must not go on.
struct Closed : Error {
    using Error::Error;
};

// ---- interpreter -----------------------------------------------------------

// Creates the one interpreter: Tcl_FindExecutable, UTF-8 system encoding,
// empty ::argv, then Tk when `with_tk` (throws Error when Tk cannot start,
// e.g. no display). bgerror reports to standard error.
void init(const char* argv0, bool with_tk);
// Deletes the interpreter (after the event loop has ended).
void shutdown();
Tcl_Interp* interp();

// ---- calling Tcl -----------------------------------------------------------

// One argument of a command: text, a whole number, a double, a list of texts
// (becomes one Tcl list object) or a ready object.
using Arg = std::variant<std::string, std::string_view, const char*, long long, int, double,
                         std::vector<std::string>, Tcl_Obj*>;

// Runs one command built from `args` as Tcl objects (Tcl_EvalObjv) and
// returns its result text; throws Error on TCL_ERROR.
std::string call(std::initializer_list<Arg> args);
std::string call(const std::vector<Arg>& args);
// Builds one Tcl object from an argument.
Tcl_Obj* to_obj(const Arg& arg);
// Splits a Tcl list (as a result text) into its elements.
std::vector<std::string> split_list(const std::string& list);

// ---- variables -------------------------------------------------------------

// One write trace on a variable, for taking that trace off alone.
using TraceId = std::uint64_t;

// Handle to one Tcl global variable. Default-constructed handles name no
// variable; `create` makes (or overwrites) the global and returns its handle.
class Var {
public:
    Var() = default;
    const std::string& name() const { return name_; }
    bool valid() const { return !name_.empty(); }
    // The held value as its text (never fails for an existing variable).
    std::string text() const;
    // Writes any object (runs write traces).
    void set_obj(Tcl_Obj* value) const;
    // Registers a write trace. Traces fire synchronously on every write, also
    // when the value does not change. An exception inside `fn` is reported
    // on standard error and does not fail the write.
    TraceId trace_write(std::function<void()> fn) const;
    // Removes one trace `trace_write` gave; one already gone is ignored.
    void remove_trace(TraceId id) const;
    // Removes every trace this layer registered on the variable, then unsets it.
    void remove_traces_and_unset() const;

protected:
    explicit Var(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

class StringVar : public Var {
public:
    StringVar() = default;
    static StringVar create(std::string name, std::string_view seed = {});
    std::string get() const { return text(); }
    void set(std::string_view value) const;
private:
    using Var::Var;
};

// Reads: optional blanks, sign and decimal digits give that integer ("010" is
// 10); otherwise a finite decimal number cut toward zero; anything else fails.
class IntVar : public Var {
public:
    IntVar() = default;
    static IntVar create(std::string name, long long seed = 0);
    long long get() const;  // throws ReadError
    std::optional<long long> try_get() const;
    void set(long long value) const;
private:
    using Var::Var;
};

// Reads: a finite decimal number in the C locale; empty text, other text,
// nan and inf fail. Writes keep the shortest round-trip text (".0" kept).
class DoubleVar : public Var {
public:
    DoubleVar() = default;
    static DoubleVar create(std::string name, double seed = 0.0);
    double get() const;  // throws ReadError
    std::optional<double> try_get() const;
    void set(double value) const;
private:
    using Var::Var;
};

// Reads with Tcl_GetBooleanFromObj (1/0, true/false, yes/no, on/off).
class BoolVar : public Var {
public:
    BoolVar() = default;
    static BoolVar create(std::string name, bool seed = false);
    bool get() const;  // throws ReadError
    std::optional<bool> try_get() const;
    void set(bool value) const;
private:
    using Var::Var;
};

// Creates a variable of any kind holding `seed` unconverted (a stored value of
// the wrong kind is kept as it is and fails only when read).
template <class V>
V create_seeded(std::string name, Tcl_Obj* seed);

// A fresh variable name with the given prefix ("mouth_row_min" -> "mouth_row_min#7").
std::string unique_name(std::string_view prefix);

// ---- commands, bindings, timers --------------------------------------------

// Registers a Tcl command that calls `fn` with the command's arguments
// (without the command word). Returns the command name (`name`, or a fresh
// one when `name` is empty). Exceptions are reported on standard error and
// the command returns success.
std::string command(std::string name, std::function<void(const std::vector<std::string>&)> fn);
// A command with no arguments used as a widget's -command.
std::string command(std::function<void()> fn);
// Deletes a command made by `command`.
void delete_command(const std::string& name);

// Runs `fn` once when the widget `window` is destroyed, however it goes (its
// own button, the window manager's close box, a parent destroyed), before
// its <Destroy> bindings run; needs no Tcl command of its own. Nothing runs
// while the interpreter itself is being deleted. Throws Error when there is
// no such widget.
void on_destroy(const std::string& window, std::function<void()> fn);
// A command as `command(fn)` that is deleted when `window` is destroyed, so
// a window made again and again leaves none of its commands behind.
std::string command_for(const std::string& window, std::function<void()> fn);

// Binds `sequence` on `tag` (a widget path, a class or "all") to `fn`, which
// receives the event's %-fields listed in `fields` (e.g. {"%D", "%W"}).
// `add` appends to existing bindings instead of replacing them.
void bind(const std::string& tag, const std::string& sequence,
          std::function<void(const std::vector<std::string>&)> fn,
          std::vector<std::string> fields = {}, bool add = false);
// Removes every binding of `sequence` on `tag`.
void unbind(const std::string& tag, const std::string& sequence);

using TimerId = std::uint64_t;  // 0 is never a live timer
TimerId after(int ms, std::function<void()> fn);
TimerId after_idle(std::function<void()> fn);
// Cancels a pending timer; unknown or fired ids are ignored.
void cancel(TimerId id);

// Runs the event loop until the main window is destroyed.
void main_loop();
// Processes pending events without blocking (tests).
void update();
// Runs the event loop until `done()` holds or `timeout_ms` passes; true when done.
bool run_until(const std::function<bool()>& done, int timeout_ms);

// ---- posting from other threads --------------------------------------------

// Queues `fn` to run on the main thread, in posting order. Any thread may
// call it. After `close_poster`, posts are dropped and return false.
bool post(std::function<void()> fn);
void close_poster();

// ---- modal dialogs ---------------------------------------------------------

// One modal dialog as the program asks for it: `kind` is the Tk command
// ("tk_messageBox", "tk_getOpenFile", "tk_chooseDirectory", "tk_chooseColor")
// and `options` its option/value pairs in order.
struct DialogRequest {
    std::string kind;
    std::vector<std::pair<std::string, Arg>> options;
    // The value of an option given as text, or "" when absent.
    std::string option(std::string_view name) const;
};
// Answers a dialog instead of showing it: returns what Tk would return
// ("ok", "yes", "no", a path, "" for cancel, "#rrggbb").
using DialogHandler = std::function<std::string(const DialogRequest&)>;
// Installs a handler (tests); an empty handler restores the real dialogs.
void set_dialog_handler(DialogHandler handler);
// Shows the dialog (or asks the handler). Throws Closed when the main window
// is gone once the dialog ends, Error when the dialog fails otherwise.
std::string show_dialog(const DialogRequest& request);

// Message boxes with an OK button; `parent` is the window they belong to.
void show_error(const std::string& title, const std::string& message, const std::string& parent = ".");
void show_warning(const std::string& title, const std::string& message, const std::string& parent = ".");
void show_info(const std::string& title, const std::string& message, const std::string& parent = ".");
bool ask_yes_no(const std::string& title, const std::string& message, const std::string& parent = ".");
// A file type row for the open dialog: label and patterns.
struct FileType {
    std::string label;
    std::vector<std::string> patterns;
};
// Returns the chosen path or "" when cancelled.
std::string ask_open_file(const std::string& title, const std::vector<FileType>& types,
                          const std::string& parent = ".");
std::string ask_directory(const std::string& title, const std::string& parent = ".");
// Returns "#rrggbb" or "" when cancelled.
std::string ask_color(const std::string& title, const std::string& initial, const std::string& parent = ".");

// Reports an error the way the toolkit reports callback errors (standard error).
void report_error(std::string_view where, std::string_view what);

}  // namespace tk
