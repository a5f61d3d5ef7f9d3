// The top of the control window, for tests that build tabs into it.
#pragma once

#include "app/window.h"
#include "state/control_vars.h"
#include "state/snapshot.h"

// The variables and the window's header and notebook as start-up makes them
// from `settings`.
inline void build_window_top() {
    create_control_variables();
    fill_shared_settings_first();
    build_header_and_notebook();
}
