// The capture stream on the harness's virtual microphone (a private
// PulseAudio whose null-sink monitor is the default source), with Tk and the
// control variables at their defaults, the log open, and every report of the
// microphone and every modal box recorded.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "support/test_log.h"
#include "tk/tk.h"
#include "voice/capture.h"

inline harness::Harness& servers() {
    static auto h = std::make_unique<harness::Harness>(harness::Options{.pulse = true});
    return *h;
}

inline std::ostream& operator<<(std::ostream& out, const MicrophoneReport& report) {
    const char* const names[] = {"started", "failed", "lost", "back"};
    return out << names[static_cast<int>(report.news)] << " [" << report.why << "]";
}

// True once the callback has published a block after the first `before`.
inline bool block_arrives(std::uint64_t before, std::chrono::milliseconds timeout) {
    return harness::wait_until([before] { return audio_block_count != before; }, timeout);
}

// PortAudio is left to the test.
class MicrophoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        servers();
        // The process's one log, masked as for this home.
        ASSERT_TRUE(setup_logging({log_dir(), servers().temp_dir(), std::nullopt, "Talvenor", "test"}));
        log_start = whole_log().size();
        tk::init(program_invocation_short_name, true);
        settings = default_settings();
        create_control_variables();
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            return std::string("ok");
        });
        replaced_reporter = set_microphone_reporter([this](const MicrophoneReport& r) { reports.push_back(r); });
    }
    void TearDown() override {
        stop_microphone();
        terminate_portaudio();
        set_microphone_reporter(replaced_reporter);
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }

    // Starts the device as the combo box does and waits for its first block
    // (the first callback can take about 2 s).
    void choose(const std::string& label) {
        const std::uint64_t before = audio_block_count;
        mic_var.set(label);
        change_mic();
        ASSERT_TRUE(audio_stream) << label;
        ASSERT_TRUE(block_arrives(before, std::chrono::seconds(8))) << label;
    }

    static std::filesystem::path log_dir() { return test_log_folder(); }
    static std::string whole_log() {
        std::ifstream in(log_dir() / "Talvenor.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What this test has logged: earlier tests of the process wrote to the same log.
    std::string log_text() const {
        const std::string log = whole_log();
        return log.size() >= log_start ? log.substr(log_start) : log;
    }

    std::size_t log_start = 0;
    std::vector<tk::DialogRequest> dialogs;
    std::vector<MicrophoneReport> reports;
    MicrophoneReporter replaced_reporter;
};

// PortAudio initialised and its devices listed.
class CaptureTest : public MicrophoneFixture {
protected:
    void SetUp() override {
        MicrophoneFixture::SetUp();
        initialize_portaudio();
        devices = get_input_devices();
        device_map = make_device_map(devices);
    }

    std::vector<InputDevice> devices;
};
