// Tk on one private X server per test process, with the settings at their
// defaults, as the control-window tests start.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"

// Started by the first test that needs it; Tk keeps its first X connection.
inline harness::Harness& x_server() {
    static auto h = std::make_unique<harness::Harness>();
    return *h;
}

// The control variables are left to the test, which may change the
// settings they start from first.
class TkTest : public ::testing::Test {
protected:
    void SetUp() override {
        x_server();
        tk::init(program_invocation_short_name, true);
        settings = default_settings();
    }
    void TearDown() override {
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }
    // A file dialog gives `dialog_answer`, any other "ok".
    void record_dialogs() {
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            return r.kind == "tk_getOpenFile" ? dialog_answer : std::string("ok");
        });
    }

    std::string dialog_answer;
    std::vector<tk::DialogRequest> requests;
};

// How many Tcl commands and global variables exist: a window that leaves one
// behind each time it opens and closes makes them grow.
inline std::pair<std::size_t, std::size_t> tcl_name_counts() {
    return {tk::split_list(tk::call({"info", "commands"})).size(),
            tk::split_list(tk::call({"info", "globals"})).size()};
}

// The variables with the scales' traces, which the window adds with them
// before any tab, for tests that build no window.
inline void create_control_variables_alone() {
    create_control_variables();
    for (const tk::IntVar* var : {&mouth_x_var, &mouth_y_var, &mouth_width_var})
        var->trace_write(on_adjust_transform_changed);
    adjust_mode = false;
    adjust_mouth_index = 0;
    reload_event.clear();
}
