// The whole control window built in this process by start-up's own
// building (no preview thread, no microphone opened), on a private Xvfb,
// with every modal box answered by the test and recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tabs/mouth_rows.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/data_folder_fixture.h"
#include "state/snapshot.h"
#include "support/tk_test.h"
#include "tk/tk.h"
#include "voice/capture.h"

struct Box {
    std::string kind, title, message;
    bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.kind << " [" << box.title << "] " << box.message;
}

class ControlWindowTest : public SettingsFilesTest {
protected:
    void SetUp() override {
        SettingsFilesTest::SetUp();
        x_server();
        tk::init("app_tests", true);
        settings = start_settings();
        build_control_window();
        tk::update();
        reload_event.clear();
        tk::set_dialog_handler([this](const tk::DialogRequest& r) { return answer(r); });
    }
    void TearDown() override {
        tk::set_dialog_handler({});
        mouth_rows.clear();
        device_map.clear();
        tk::call({"destroy", "."});
        terminate_portaudio();
        tk::shutdown();
    }
    // The settings start-up loads; the defaults unless a test says otherwise.
    virtual SettingsData start_settings() { return default_settings(); }

    std::string answer(const tk::DialogRequest& r) {
        const std::string message = r.kind == "tk_messageBox" ? r.option("-message") : std::string();
        boxes.push_back({r.kind == "tk_messageBox" ? r.option("-icon") : r.kind, r.option("-title"), message});
        requests.push_back(r);
        if (r.kind != "tk_messageBox") return file_answer;
        if (r.option("-type") != "yesno") return "ok";
        if (yes_no.empty()) return "yes";
        const std::string a = yes_no.front();
        yes_no.pop_front();
        return a;
    }

    std::vector<Box> boxes;
    std::vector<tk::DialogRequest> requests;
    std::deque<std::string> yes_no;  // answers to questions, "yes" when empty
    std::string file_answer;         // what file dialogs give back
};
