// A real measurement: a steady tone on the virtual microphone of a private
// PulseAudio, measured, proposed and applied to a mouth row.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/actions/loudness_calibration.h"
#include "app/tabs/mouth_rows.h"
#include "app/tabs/mouth_tab.h"
#include "app/window.h"
#include "harness/harness.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

using namespace std::chrono_literals;

class LoudnessCalibrationDevice : public ::testing::Test {
protected:
    void SetUp() override {
        h.make_tone_wav(440.0, 4.0, amplitude, wav);

        tk::init("loudness_calibration_device_test", true);
        settings = default_settings();
        create_control_variables();
        mouth_tab = ".mouth";
        tk::call({"frame", mouth_tab});
        build_mouth_tab();
        add_mouth_row();
        add_mouth_row();
        calibration_target_var.set("口画像 2");
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            return std::string("ok");
        });

        initialize_portaudio();
        const auto devices = get_input_devices();
        ASSERT_FALSE(devices.empty());
        start_microphone(devices.front().index);
        // The first block can take a while; sound fed before it would be lost.
        ASSERT_TRUE(tk::run_until([] { return copy_latest_audio().samples.size() != 2048; }, 10000));

        player = h.play_wav_async(wav);
        ASSERT_TRUE(tk::run_until([] { return volume.load() > 0.2; }, 5000));
        tk::run_until([] { return false; }, 300);
    }
    void TearDown() override {
        stop_microphone();
        terminate_portaudio();
        player.stop(1s);
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }

    harness::Harness h{{.pulse = true}};
    const std::filesystem::path wav = h.temp_dir() / "tone.wav";
    const double amplitude = 0.5;
    harness::Process player;
    std::vector<tk::DialogRequest> dialogs;
};

TEST_F(LoudnessCalibrationDevice, MeasuresASteadyToneIntoTheChosenRow) {
    toggle_calibration();
    tk::run_until([] { return false; }, 1500);
    toggle_calibration();
    tk::call({apply_calibration_button, "invoke"});

    // Whole blocks of a steady tone: every sample within a whisker of its RMS.
    const double rms = amplitude / std::sqrt(2.0);
    EXPECT_GE(calibration_samples.size(), 20u);
    for (double sample : calibration_samples) EXPECT_NEAR(sample, rms, 0.05 * rms);
    EXPECT_NEAR(recommended_minimum, 0.7 * rms, 0.05 * 0.7 * rms);
    EXPECT_NEAR(recommended_maximum, 1.05 * rms, 0.05 * 1.05 * rms);
    EXPECT_EQ(mouth_rows[1]->min_var.get(), std::round(recommended_minimum * 1e5) / 1e5);
    EXPECT_EQ(shared.mouth_images[1].min, mouth_rows[1]->min_var.get());
    EXPECT_EQ(mouth_rows[0]->min_var.get(), 0.003) << "only the chosen row changes";
    EXPECT_EQ(status_var.get(), "口画像 2 に測定結果を適用しました");
    EXPECT_TRUE(dialogs.empty());
}

// The sound server stops answering while the tone is measured: the last
// loudness would be sampled again until the loss is found.
TEST_F(LoudnessCalibrationDevice, ALossDuringTheMeasurementFailsIt) {
    // The meter's tick, which finds the loss.
    const auto watched = [](int ms) {
        tk::run_until(
            [] {
                watch_microphone();
                return false;
            },
            ms);
    };
    toggle_calibration();
    watched(300);
    kill(h.pulse_pid(), SIGSTOP);
    watched(1000);
    kill(h.pulse_pid(), SIGCONT);
    watched(500);
    toggle_calibration();

    EXPECT_GE(calibration_samples.size(), 5u) << "enough for a proposal, had the microphone held";
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].option("-title"), "測定できませんでした");
    EXPECT_EQ(dialogs[0].option("-message"), "声を十分に測定できませんでした。");
    EXPECT_EQ(tk::call({apply_calibration_button, "cget", "-state"}), "disabled");

    // Once the sound is back, the next measurement is not failed by the old loss.
    player.stop(1s);
    player = h.play_wav_async(wav);
    ASSERT_TRUE(tk::run_until(
        [] {
            watch_microphone();
            return volume.load() > 0.2 && !microphone_is_lost();
        },
        10000));
    toggle_calibration();
    watched(1000);
    toggle_calibration();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(tk::call({apply_calibration_button, "cget", "-state"}), "normal");
}

}  // namespace
