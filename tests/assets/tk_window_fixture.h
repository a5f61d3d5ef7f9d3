// A Tk interpreter on a private Xvfb with the control-window variables
// seeded from the default settings, for tests of the mouth tab.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/control_vars.h"
#include "harness/harness.h"
#include "placement/fixed_display.h"
#include "preview/snapshot.h"
#include "settings/settings.h"
#include "tk/tk.h"

class TkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One X server for the whole process, whatever the number of tests.
        static std::unique_ptr<harness::Harness> x_server = std::make_unique<harness::Harness>();
        tk::init("assets_tests", true);
        settings = default_settings();
        create_control_variables();
        // The control window adds these with the variables, before any tab.
        for (const tk::IntVar* var : {&mouth_x_var, &mouth_y_var, &mouth_width_var})
            var->trace_write(on_adjust_transform_changed);
        adjust_mode = false;
        adjust_mouth_index = 0;
        reload_event.clear();
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            return r.kind == "tk_getOpenFile" ? dialog_answer : std::string("ok");
        });
    }
    void TearDown() override {
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }
    bool var_exists(const std::string& name) { return tk::call({"info", "exists", name}) == "1"; }

    std::string dialog_answer;
    std::vector<tk::DialogRequest> requests;
};
