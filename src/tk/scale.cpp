#include "tk/scale.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tk {

namespace {

// Runs `fn` unless a copy between the two variables is already under way:
// each copy writes the other variable, whose trace must not copy it back.
class Copying {
public:
    template <class Fn>
    void run(Fn&& fn) {
        if (busy_) return;
        busy_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{busy_};
        fn();
    }
private:
    bool busy_ = false;
};

void linked_scale(const std::string& path, const Var& var, std::initializer_list<Arg> options,
                  std::function<std::optional<double>()> read, std::function<void(double)> write) {
    const DoubleVar shown = DoubleVar::create(unique_name(var.name() + "_shown"), read().value_or(0.0));
    auto copying = std::make_shared<Copying>();
    shown.trace_write([copying, shown, write] {
        copying->run([&] {
            if (const std::optional<double> value = shown.try_get()) write(*value);
        });
    });
    const TraceId follow = var.trace_write([copying, shown, read] {
        copying->run([&] {
            if (const std::optional<double> value = read()) shown.set(*value);
        });
    });
    const auto forget = [var, follow, shown] {
        var.remove_trace(follow);
        shown.remove_traces_and_unset();
    };
    std::vector<Arg> args{"scale", path};
    args.insert(args.end(), options);
    args.insert(args.end(), {"-variable", shown.name()});
    try {
        // The new scale writes its own variable once, rounded and clamped.
        copying->run([&] { call(args); });
        // Runs after the scale's own clean-up, which takes its trace off
        // `shown`: unset before, the scale would make it again.
        on_destroy(path, forget);
    } catch (...) {
        try {
            call({"destroy", path});
        } catch (const Error&) {
            // Never made.
        }
        forget();
        throw;
    }
}

}  // namespace

void scale(const std::string& path, const DoubleVar& var, std::initializer_list<Arg> options) {
    linked_scale(path, var, options, [var] { return var.try_get(); }, [var](double value) { var.set(value); });
}

void scale(const std::string& path, const IntVar& var, std::initializer_list<Arg> options) {
    linked_scale(
        path, var, options,
        [var]() -> std::optional<double> {
            if (const std::optional<long long> value = var.try_get()) return double(*value);
            return std::nullopt;
        },
        [var](double value) { var.set(std::llround(value)); });
}

}  // namespace tk
