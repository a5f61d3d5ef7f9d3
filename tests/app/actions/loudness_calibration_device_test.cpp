// A real measurement: a steady tone on the virtual microphone of a private
// PulseAudio, measured, proposed and applied to a mouth row.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(LoudnessCalibrationDevice, MeasuresASteadyToneIntoTheChosenRow) {
    harness::Harness h({.pulse = true});
    const auto wav = h.temp_dir() / "tone.wav";
    const double amplitude = 0.5;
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

    initialize_portaudio();
    const auto devices = get_input_devices();
    ASSERT_FALSE(devices.empty());
    start_microphone(devices.front().index);
    // The first block can take a while; sound fed before it would be lost.
    ASSERT_TRUE(tk::run_until([] { return copy_latest_audio().samples.size() != 2048; }, 10000));

    harness::Process player = h.play_wav_async(wav);
    ASSERT_TRUE(tk::run_until([] { return volume.load() > 0.2; }, 5000));
    tk::run_until([] { return false; }, 300);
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

    stop_microphone();
    terminate_portaudio();
    player.stop(1s);
    mouth_rows.clear();
    tk::shutdown();
}

}  // namespace
