// A Tk interpreter on a private Xvfb with the control-window variables
// seeded from the default settings, for tests of the mouth tab.
#pragma once

#include <string>

#include "app/tabs/mouth_tab.h"
#include "app/window.h"
#include "support/tk_test.h"
#include "tk/tk.h"

class TkWindowTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        create_control_variables_alone();
        record_dialogs();
    }
    // In a frame of its own, not packed.
    void build_mouth_tab_alone() {
        mouth_tab = ".mouth";
        tk::call({"frame", mouth_tab});
        build_mouth_tab();
    }
    bool var_exists(const std::string& name) { return tk::call({"info", "exists", name}) == "1"; }
};
