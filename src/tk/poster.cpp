// Posting closures from any thread to the main thread's loop.
#include <deque>
#include <mutex>

#include "tk/internal.h"

namespace tk {

using namespace detail;

namespace {

struct Poster {
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    bool open = false;
    Tcl_ThreadId main_thread{};
};

Poster& poster() {
    static Poster p;
    return p;
}

// Each queued event runs the oldest posted closure.
int poster_event(Tcl_Event*, int) {
    std::function<void()> fn;
    {
        std::lock_guard g(poster().lock);
        if (poster().queue.empty()) return 1;
        fn = std::move(poster().queue.front());
        poster().queue.pop_front();
    }
    guarded("posted callback", fn);
    return 1;
}

}  // namespace

void detail::open_poster() {
    std::lock_guard g(poster().lock);
    poster().main_thread = Tcl_GetCurrentThread();
    poster().open = true;
}

void detail::drop_posts() {
    std::lock_guard g(poster().lock);
    poster().queue.clear();
}

bool post(std::function<void()> fn) {
    Poster& p = poster();
    std::lock_guard g(p.lock);
    if (!p.open) return false;
    p.queue.push_back(std::move(fn));
    auto* ev = static_cast<Tcl_Event*>(static_cast<void*>(ckalloc(sizeof(Tcl_Event))));
    ev->proc = poster_event;
    ev->nextPtr = nullptr;
    // Queued under the lock, so a closed poster never touches the notifier.
    Tcl_ThreadQueueEvent(p.main_thread, ev, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(p.main_thread);
    return true;
}

void close_poster() {
    std::lock_guard g(poster().lock);
    poster().open = false;
}

}  // namespace tk
