// What the parts of the toolkit layer share behind tk.h: the interpreter,
// Tcl object helpers, the guard around every callback, and the hooks
// start-up and shut-down call in the other parts.
#pragma once

#include <tk.h>

#include <string>
#include <string_view>

#include "tk/tk.h"

namespace tk::detail {

extern Tcl_Interp* the_interp;
extern bool tk_started;

// Tk ran and its main window has been destroyed.
bool main_window_gone();
Tcl_Interp* need_interp();
std::string result_text(Tcl_Interp* in);
Tcl_Obj* string_obj(std::string_view s);
std::string obj_text(Tcl_Obj* obj);

// Runs a callback Tcl invoked; nothing thrown may cross back into Tcl.
template <class Fn>
void guarded(std::string_view where, Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        report_error(where, e.what());
    } catch (...) {
        report_error(where, "unknown exception");
    }
}

// The poster takes posts for the calling thread's loop until it is closed.
void open_poster();
void drop_posts();
void drop_timers_and_bindings();

}  // namespace tk::detail
