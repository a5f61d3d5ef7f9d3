/*
 * Checks the typed Tcl variables on an interpreter without Tk, made afresh for each test by the
 * fixture. A text written raw with `put` goes in whatever the variable's kind, and it is judged
 * only when read: `try_get` gives an empty optional for a text that does not fit, while `get`
 * throws `tk::ReadError`. Some tests go through `tk::call` on the `::` name as well, to show that
 * C++ and Tcl scripts share one variable. The later tests cover write traces: when they fire, what
 * a throwing one does, and how removal or unsetting ends them.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "tcl_fixture.h"

using ::testing::HasSubstr;

namespace {

using VariablesTest = TclTest;

// Reads a text through each kind of variable.
void put(const tk::Var& v, const std::string& text) { v.set_obj(tk::to_obj(text)); }

// One text and what each kind makes of it; `nullopt` means that `try_get` is empty and `get`
// throws.
struct ReadCase {
    const char* text;
    std::optional<long long> as_int;
    std::optional<double> as_double;
    std::optional<bool> as_bool;
};

// The kinds disagree on purpose. Integers are read as decimal, so "010" is 10 and not octal 8, and
// fractions are cut toward zero: "-3.7" gives -3 and "2.5e-1" gives 0. Twenty nines exceed a `long
// long` but still read as the double 1e20. "1e400" overflows a double and "inf" is not finite, so
// neither is a number here, yet both are true as booleans.
const ReadCase read_cases[] = {
    {"010", 10, 10.0, true},
    {"0", 0, 0.0, false},
    {"3.7", 3, 3.7, true},
    {"-3.7", -3, -3.7, true},
    {" 5 ", 5, 5.0, true},
    {"+5", 5, 5.0, true},
    {"\t-12\n", -12, -12.0, true},
    {"1e3", 1000, 1000.0, true},
    {"2.5e-1", 0, 0.25, true},
    {".5", 0, 0.5, true},
    {"5.", 5, 5.0, true},
    {"", std::nullopt, std::nullopt, std::nullopt},
    {"   ", std::nullopt, std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt, true},
    {"-inf", std::nullopt, std::nullopt, true},
    {"1e400", std::nullopt, std::nullopt, true},
    {"0x10", std::nullopt, std::nullopt, true},  // Tcl's own boolean rules
    {"1,5", std::nullopt, std::nullopt, std::nullopt},
    {"- 5", std::nullopt, std::nullopt, std::nullopt},
    {"5 5", std::nullopt, std::nullopt, std::nullopt},
    {"1e", std::nullopt, std::nullopt, std::nullopt},
    {"99999999999999999999", std::nullopt, 1e20, true},
    {"true", std::nullopt, std::nullopt, true},
    {"no", std::nullopt, std::nullopt, false},
    {"on", std::nullopt, std::nullopt, true},
    {"Off", std::nullopt, std::nullopt, false},
};

TEST_F(VariablesTest, ReadRulesPerKind) {
    auto i = tk::IntVar::create("i");
    auto d = tk::DoubleVar::create("d");
    auto b = tk::BoolVar::create("b");
    for (const auto& c : read_cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        put(i, c.text);
        put(d, c.text);
        put(b, c.text);
        EXPECT_EQ(i.try_get(), c.as_int);
        EXPECT_EQ(d.try_get(), c.as_double);
        EXPECT_EQ(b.try_get(), c.as_bool);
        if (!c.as_int) {
            EXPECT_THROW(i.get(), tk::ReadError);
        }
        if (!c.as_double) {
            EXPECT_THROW(d.get(), tk::ReadError);
        }
        if (!c.as_bool) {
            EXPECT_THROW(b.get(), tk::ReadError);
        }
    }
}

TEST_F(VariablesTest, WritesKeepTheirKindsText) {
    auto d = tk::DoubleVar::create("d", 3.0);
    EXPECT_EQ(d.text(), "3.0");
    d.set(0.1);
    EXPECT_EQ(d.text(), "0.1");
    d.set(0.008);
    EXPECT_EQ(d.text(), "0.008");
    auto i = tk::IntVar::create("i", -42);
    EXPECT_EQ(i.text(), "-42");
    // 2^40 does not fit in 32 bits, so this fails if the value is narrowed anywhere on the way in
    // or out.
    i.set(1LL << 40);
    EXPECT_EQ(i.get(), 1LL << 40);
    auto b = tk::BoolVar::create("b", true);
    EXPECT_EQ(b.text(), "1");
    b.set(false);
    EXPECT_EQ(b.text(), "0");
    EXPECT_EQ(tk::call({"set", "::d"}), "0.008");
}

// Seeding takes a Tcl object rather than a typed value, so text of the wrong kind survives
// creation and fails only at `get`.
TEST_F(VariablesTest, SeededVariableKeepsAWrongKindUntilRead) {
    auto i = tk::create_seeded<tk::IntVar>("seeded", tk::to_obj("twelve"));
    EXPECT_EQ(i.text(), "twelve");
    EXPECT_THROW(i.get(), tk::ReadError);
    auto d = tk::create_seeded<tk::DoubleVar>("seeded_d", tk::to_obj(2.0));
    EXPECT_EQ(d.get(), 2.0);
    EXPECT_EQ(d.text(), "2.0");
}

TEST_F(VariablesTest, ReadingAnUnsetVariableFails) {
    auto s = tk::StringVar::create("gone", "x");
    s.remove_traces_and_unset();
    EXPECT_THROW(s.text(), tk::ReadError);
    EXPECT_EQ(tk::call({"info", "exists", "::gone"}), "0");
}

// The error names the variable, for a box in the user's words; its text
// stays technical, for the log.
TEST_F(VariablesTest, AFailedReadNamesItsVariable) {
    auto i = tk::IntVar::create("count");
    auto d = tk::DoubleVar::create("seconds");
    auto b = tk::BoolVar::create("shown");
    auto gone = tk::StringVar::create("gone");
    put(i, "");
    put(d, "abc");
    put(b, "maybe");
    gone.remove_traces_and_unset();
    struct Case {
        std::function<void()> read;
        const char* variable;
        const char* text;
    };
    // The last case fails because the variable is unset, not because of its text, and must still
    // carry the name.
    for (const Case& c : {Case{[&] { i.get(); }, "count", "expected integer but got \"\" in count"},
                          Case{[&] { d.get(); }, "seconds", "expected floating-point number but got \"abc\" in seconds"},
                          Case{[&] { b.get(); }, "shown", "expected boolean but got \"maybe\" in shown"},
                          Case{[&] { gone.get(); }, "gone", "no such variable"}}) {
        SCOPED_TRACE(c.variable);
        try {
            c.read();
            // A read that returns is the failure here; `ADD_FAILURE` does not stop the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const tk::ReadError& error) {
            EXPECT_EQ(error.variable, c.variable);
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
    }
}

TEST_F(VariablesTest, UniqueNamesDiffer) {
    auto a = tk::unique_name("mouth_row_min");
    auto b = tk::unique_name("mouth_row_min");
    EXPECT_NE(a, b);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(a.rfind("mouth_row_min#", 0), 0u);
    // Such a name works as a variable name.
    auto v = tk::IntVar::create(a, 7);
    EXPECT_EQ(tk::call({"set", "::" + a}), "7");
}

// ---- traces ----

TEST_F(VariablesTest, TraceFiresOnEveryWriteAlsoUnchanged) {
    auto v = tk::IntVar::create("t", 1);
    int fired = 0;
    long long seen = 0;
    v.trace_write([&] {
        ++fired;
        seen = v.get();
    });
    v.set(1);
    v.set(1);
    tk::call({"set", "::t", "5"});
    // Two equal writes from C++ and one from Tcl make three; the initial 1 came before the trace
    // was added.
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(seen, 5);
}

TEST_F(VariablesTest, ThrowingTraceDoesNotFailTheWrite) {
    auto v = tk::StringVar::create("t");
    int later = 0;
    v.trace_write([] { throw std::runtime_error("trace exploded"); });
    v.trace_write([&] { ++later; });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(v.set("new"));
    EXPECT_NO_THROW(tk::call({"set", "::t", "from tcl"}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("trace exploded"));
    EXPECT_EQ(v.get(), "from tcl");
    // One call for each of the two writes: the throwing trace does not keep the other from
    // running.
    EXPECT_EQ(later, 2);
}

TEST_F(VariablesTest, RemovedTracesNoLongerFire) {
    auto v = tk::DoubleVar::create("row_min#1", 0.5);
    int fired = 0;
    v.trace_write([&] { ++fired; });
    v.trace_write([&] { ++fired; });
    v.set(0.6);
    EXPECT_EQ(fired, 2);
    v.remove_traces_and_unset();
    // Re-creating the same name starts without the old traces.
    auto again = tk::DoubleVar::create("row_min#1", 0.7);
    // `fired` stays at 2, whereas surviving traces would have raised it to 4.
    again.set(0.8);
    EXPECT_EQ(fired, 2);
}

TEST_F(VariablesTest, TraceMayRemoveItsOwnVariable) {
    auto v = tk::StringVar::create("self");
    int fired = 0;
    // The callback removes the trace it is running from, so the callable must stay alive until it
    // returns, and the write in progress must not bring the variable back.
    v.trace_write([&] {
        ++fired;
        v.remove_traces_and_unset();
    });
    v.set("x");
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(tk::call({"info", "exists", "::self"}), "0");
}

TEST_F(VariablesTest, UnsetFromTclDropsTheTrace) {
    auto v = tk::StringVar::create("u", "a");
    int fired = 0;
    v.trace_write([&] { ++fired; });
    tk::call({"unset", "::u"});
    // This write creates `::u` again, but the trace went with the unset variable.
    v.set("b");
    EXPECT_EQ(fired, 0);
    v.remove_traces_and_unset();  // nothing left to remove: harmless
}

}  // namespace
