// The window's top on a private X server without a sound server (so no
// microphone is listed), for tests of the groups built into its tabs.
#pragma once

#include <string>
#include <vector>

#include "app/startup.h"
#include "state/control_vars.h"
#include "support/tk_test.h"
#include "tk/tk.h"
#include "voice/capture.h"

class ControlsTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        build_control_window_top();
        shutdown_event.clear();
        volume = 0.0;
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            return std::string();
        });
        initialize_portaudio();
    }
    void TearDown() override {
        terminate_portaudio();
        TkTest::TearDown();
    }
    static std::vector<std::string> packed(const std::string& widget) {
        return tk::split_list(tk::call({"pack", "slaves", widget}));
    }
    static std::string option(const std::string& widget, const char* name) {
        return tk::call({widget, "cget", name});
    }
    std::vector<tk::DialogRequest> dialogs;
};
