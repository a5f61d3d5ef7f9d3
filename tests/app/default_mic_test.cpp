// The microphone the whole program starts on when PortAudio's first input is
// not the default one, as on a desktop whose raw cards come first. A private
// ALSA configuration puts two silent inputs ahead of the sound server's
// "pulse" and "default"; the virtual microphone is reached only through those
// two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "support/program_screens.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DefaultMicProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path home = h.make_dir("home");
        // A second, silent microphone of the sound server.
        const auto loaded = h.run({"pactl", "load-module", "module-null-sink", "sink_name=quiet_sink"});
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        std::ofstream(home / "asound.conf") << "pcm.aaa_extra {\n"
                                                 "    type pulse\n"
                                                 "    device quiet_sink.monitor\n"
                                                 "}\n"
                                                 "pcm.aab_extra {\n"
                                                 "    type pulse\n"
                                                 "    device quiet_sink.monitor\n"
                                                 "}\n";
        // Read before the system's configuration, so the silent input is listed first.
        const std::string config_path = (home / "asound.conf").string() + ":/usr/share/alsa/alsa.conf";
        alsa_env = {{"HOME", home.string()}, {"ALSA_CONFIG_PATH", config_path}};

        // What PortAudio lists under this configuration, and without it.
        initialize_portaudio();
        plain_devices = get_input_devices();
        plain_default = default_input_device();
        terminate_portaudio();
        setenv("ALSA_CONFIG_PATH", config_path.c_str(), 1);
        initialize_portaudio();
        devices = get_input_devices();
        const auto preferred = default_input_device();
        terminate_portaudio();
        unsetenv("ALSA_CONFIG_PATH");
        ASSERT_GE(devices.size(), 2u);
        ASSERT_EQ(devices.front().name, "aaa_extra");
        ASSERT_EQ(devices[1].name, "aab_extra");
        ASSERT_TRUE(preferred);
        ASSERT_NE(*preferred, devices.front().index);
        for (const auto& device : devices) {
            if (device.index == *preferred) default_label = device_label(device);
        }
        ASSERT_EQ(default_label, std::to_string(*preferred) + ": default");
        silent = devices.front();

        h.make_tone_wav(440.0, 8.0, 0.5, tone);
    }

    // Starts the program with these settings and reaches it through send.
    void start(const nlohmann::ordered_json& saved) {
        write_settings(scene, saved);
        launch(alsa_env);
    }
    // Starts the program on what its data folder holds.
    void launch(const harness::Env& env) {
        ASSERT_TRUE(start_and_reach(h, scene, env));
    }
    void close_program() {
        tk::shutdown();
        h.close_window(*scene.control);
        scene.control.reset();
        EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
        scene.program = {};
    }
    nlohmann::ordered_json saved_settings() const {
        std::ifstream in(scene.data / "settings.json");
        return nlohmann::ordered_json::parse(in);
    }

    // The loudness the meter shows.
    static double meter() {
        const std::string text = send_to_program(".notebook.basic_tab.volume_frame.volume_label cget -text");
        EXPECT_EQ(text.rfind("Volume: ", 0), 0u) << text;
        return std::stod(text.substr(8));
    }

    std::string log_text() const {
        std::ifstream in(scene.data / "Talvenor.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void TearDown() override {
        tk::shutdown();
        if (scene.control) h.close_window(*scene.control);
        if (scene.program.pid() > 0) {
            EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
        }
    }

    harness::Harness h{{.pulse = true}};
    harness::Env alsa_env;
    std::vector<InputDevice> devices, plain_devices;  // with the two silent inputs, and without
    std::optional<int> plain_default;
    std::string default_label;
    InputDevice silent;
    ProgramScene scene = program_scene(h);
    const fs::path tone = h.temp_dir() / "tone.wav";
};

TEST_F(DefaultMicProgram, FirstStartRecordsFromTheDefaultInput) {
    start({});
    EXPECT_EQ(send_to_program("set mic_var"), default_label);
    EXPECT_EQ(meter(), 0.0);
    harness::Process player = h.play_wav_async(tone);
    // The stream's first block can take about 2 s; the tone lasts 8.
    EXPECT_TRUE(harness::wait_until([] { return meter() > 0.1; }, 8s)) << meter() << "\n" << log_text();
    player.stop();
}

TEST_F(DefaultMicProgram, SavedListedDeviceWinsOverTheDefault) {
    start({{"mic_device", silent.index}});
    EXPECT_EQ(send_to_program("set mic_var"), device_label(silent));
    ASSERT_TRUE(harness::wait_until(
        [&] { return log_text().find("マイク開始 device=" + std::to_string(silent.index)) != std::string::npos; },
        5s)) << log_text();
    harness::Process player = h.play_wav_async(tone);
    EXPECT_FALSE(harness::wait_until([] { return meter() > 0.0; }, 4s)) << "the silent input hears no tone";
    player.stop();
}

// The first run saves the automatic choice; then a card plugged in comes
// ahead of it in the list, where its old index names a silent input.
TEST_F(DefaultMicProgram, TheDefaultSavedAtTheFirstRunStaysTheDefaultWhenCardsComeAhead) {
    ASSERT_TRUE(plain_default);
    const auto moved = std::find_if(devices.begin(), devices.end(),
                                    [&](const InputDevice& d) { return d.index == *plain_default; });
    ASSERT_NE(moved, devices.end());
    ASSERT_EQ(moved->name.rfind("aa", 0), 0u) << moved->name;

    launch({{"HOME", alsa_env[0].second}});
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .guide1") == "1"; }, 10s));
    send_to_program(".guide1.close invoke");
    EXPECT_TRUE(saved_settings()["mic_device"].is_null()) << saved_settings().dump();
    close_program();

    launch(alsa_env);
    EXPECT_EQ(send_to_program("set mic_var"), default_label);
    harness::Process player = h.play_wav_async(tone);
    EXPECT_TRUE(harness::wait_until([] { return meter() > 0.1; }, 8s)) << meter() << "\n" << log_text();
    player.stop();
}

}  // namespace
