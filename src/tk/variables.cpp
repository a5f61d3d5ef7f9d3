// Typed control-window variables and their write traces.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "tk/internal.h"

namespace tk {

using namespace detail;

namespace {

// Client data of one Tcl trace, allocated in `trace_write`. `var` is the key back into `traces`.
// The box is freed exactly where its trace ends: in `trace_proc` when the variable is unset, or in
// the two removal methods.
struct TraceBox {
    std::string var;
    std::shared_ptr<std::function<void()>> fn;
    TraceId id;
};

// The traces this layer put on each variable, so they can be taken off again.
std::unordered_map<std::string, std::vector<TraceBox*>> traces;

// Tcl matches a trace by flags, procedure and client data, so adding and removing must use this
// same value. The unset flag lets `trace_proc` free the box when a script unsets the variable.
constexpr int trace_flags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

// Drops only the pointer and frees nothing. It may erase the whole vector, so iterators into it
// are dead afterwards.
void forget_trace(TraceBox* box) {
    auto it = traces.find(box->var);
    if (it == traces.end()) return;
    std::erase(it->second, box);
    if (it->second.empty()) traces.erase(it);
}

char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) {
    auto* box = static_cast<TraceBox*>(cd);
    if (flags & TCL_TRACE_UNSETS) {
        // Tcl drops every trace of an unset variable.
        if (flags & TCL_TRACE_DESTROYED) {
            forget_trace(box);
            delete box;
        }
        return nullptr;
    }
    // The callback may remove its own trace, which deletes `box`. This second owner keeps the
    // function alive until the call returns, and `box` is not touched once it has started.
    std::shared_ptr<std::function<void()>> fn = box->fn;
    guarded("write trace on " + box->var, [&] { (*fn)(); });
    // A null result tells Tcl the write succeeded; any other pointer would be taken as an error
    // message.
    return nullptr;
}

// ---- number reading ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits with nothing else.
std::optional<long long> read_whole(std::string_view s) {
    // `std::from_chars` accepts a leading minus but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || (!digits.empty() && !is_digit(digits.front()))) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // "12a" stops before the end and a number too big for 64 bits sets `ec`; both give no value
    // here, and `parse_int` then tries the decimal form.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal number: [sign] (digits [. digits] | . digits) [e [sign] digits],
// read the same in every locale; no inf, nan or hexadecimal.
std::optional<double> read_decimal(std::string_view s) {
    // The scan checks the grammar before any conversion, because `std::from_chars` would also
    // accept "inf" and "nan".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // A well-formed number can still be out of range, such as "1e999".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Whole numbers are tried first to stay exact: 9007199254740993 would lose its last digit as a
// double. The decimal path then turns "1e3" into 1000 and "-3.9" into -3.
std::optional<long long> parse_int(std::string_view text) {
    std::string_view s = trim(text);
    if (auto v = read_whole(s)) return v;
    auto d = read_decimal(s);
    if (!d) return std::nullopt;
    double t = std::trunc(*d);
    // 2^63 is exact as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Checked before the cast, which is undefined for a value out of range. -2^63 itself fits,
    // hence the strict comparison on that side.
    if (t >= limit || t < -limit) return std::nullopt;
    return static_cast<long long>(t);
}

std::optional<double> parse_double(std::string_view text) { return read_decimal(trim(text)); }

// The returned object belongs to the variable and no reference is taken, so callers must use it
// before anything can write or unset the variable. A missing variable throws, even through
// `try_get`, whose empty result means only unreadable text.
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

// Builds the error without throwing it, so callers write `throw` themselves. It reads the variable
// again to quote its text.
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

// The write traces run inside this call, before it returns. A newly made object needs no reference
// count from the caller, as the variable takes its own.
void Var::set_obj(Tcl_Obj* value) const {
    Tcl_Interp* in = need_interp();
    if (!Tcl_SetVar2Ex(in, name_.c_str(), nullptr, value, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG)) {
        std::string msg = result_text(in);
        Tcl_ResetResult(in);
        throw Error(msg);
    }
}

TraceId Var::trace_write(std::function<void()> fn) const {
    static TraceId last = 0;
    Tcl_Interp* in = need_interp();
    // Ids start at 1 and are shared by all variables, so none is ever given to two traces.
    auto* box = new TraceBox{name_, std::make_shared<std::function<void()>>(std::move(fn)), ++last};
    if (Tcl_TraceVar2(in, name_.c_str(), nullptr, trace_flags, trace_proc, box) != TCL_OK) {
        delete box;
        std::string msg = result_text(in);
        Tcl_ResetResult(in);
        throw Error(msg);
    }
    // Recorded only once Tcl has accepted the trace, so `traces` holds no box that was deleted on
    // failure.
    traces[name_].push_back(box);
    return box->id;
}

void Var::remove_trace(TraceId id) const {
    auto it = traces.find(name_);
    if (it == traces.end()) return;
    auto box = std::find_if(it->second.begin(), it->second.end(), [id](const TraceBox* b) { return b->id == id; });
    if (box == it->second.end()) return;
    // Copied out first, because `forget_trace` invalidates the iterator `box`.
    TraceBox* removed = *box;
    forget_trace(removed);
    Tcl_UntraceVar2(need_interp(), name_.c_str(), nullptr, trace_flags, trace_proc, removed);
    // Removing a trace does not call `trace_proc`, so the box has to be freed here.
    delete removed;
}

void Var::remove_traces_and_unset() const {
    Tcl_Interp* in = need_interp();
    auto it = traces.find(name_);
    if (it != traces.end()) {
        // The list is taken out of the map before the loop, and every trace is off before the
        // unset below. Otherwise the unset would call `trace_proc` with boxes already deleted.
        std::vector<TraceBox*> boxes = std::move(it->second);
        traces.erase(it);
        for (TraceBox* box : boxes) {
            Tcl_UntraceVar2(in, name_.c_str(), nullptr, trace_flags, trace_proc, box);
            delete box;
        }
    }
    // No error is asked for, so a variable that is already gone is accepted quietly.
    Tcl_UnsetVar2(in, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

// Seeding is an ordinary write: traces already on a variable of this name stay and fire.
StringVar StringVar::create(std::string name, std::string_view seed) {
    StringVar v(std::move(name));
    v.set(seed);
    return v;
}

void StringVar::set(std::string_view value) const { set_obj(string_obj(value)); }

IntVar IntVar::create(std::string name, long long seed) {
    IntVar v(std::move(name));
    v.set(seed);
    return v;
}

// Parses the text itself instead of using Tcl's integer conversion, so the reading rules are those
// of `parse_int`.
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

void DoubleVar::set(double value) const { set_obj(Tcl_NewDoubleObj(value)); }

BoolVar BoolVar::create(std::string name, bool seed) {
    BoolVar v(std::move(name));
    v.set(seed);
    return v;
}

std::optional<bool> BoolVar::try_get() const {
    int b = 0;
    // With no interpreter given, a failed conversion leaves no message behind in the result.
    if (Tcl_GetBooleanFromObj(nullptr, var_obj(name_), &b) != TCL_OK) return std::nullopt;
    return b != 0;
}

bool BoolVar::get() const {
    if (auto v = try_get()) return *v;
    throw bad_value(*this, "boolean");
}

void BoolVar::set(bool value) const { set_obj(Tcl_NewBooleanObj(value ? 1 : 0)); }

// The kind's default is written first and then replaced by `seed` as it is, so traces already on
// the name fire twice.
template <class V>
V create_seeded(std::string name, Tcl_Obj* seed) {
    V v = V::create(std::move(name));
    v.set_obj(seed);
    return v;
}

// The template body is visible only in this file, so each kind used elsewhere needs its
// instantiation here or linking fails.
template StringVar create_seeded<StringVar>(std::string, Tcl_Obj*);
template IntVar create_seeded<IntVar>(std::string, Tcl_Obj*);
template DoubleVar create_seeded<DoubleVar>(std::string, Tcl_Obj*);
template BoolVar create_seeded<BoolVar>(std::string, Tcl_Obj*);

}  // namespace tk
