// The whole program on the harness's virtual microphone: vowel mode on held
// vowels, a sound server that goes away or stops answering, and what start-up
// leaves loaded and prints.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "support/files.h"
#include "support/mapped_libraries.h"
#include "support/program_screens.h"
#include "voice/capture.h"
#include "voice/vowel_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The program with its microphone delivering; the control window reached
// through send.
class MicrophoneProgram : public ::testing::Test {
protected:
    void start(const nlohmann::ordered_json& settings) {
        write_settings_text(scene, settings.dump(2));
        ASSERT_TRUE(start_and_reach(h, scene));
        ASSERT_TRUE(harness::wait_until([&] { return log().find("マイク開始 device=") != std::string::npos; }, 10s))
            << log();
    }
    void TearDown() override { tk::shutdown(); }
    std::string log() const { return read_text(scene.data / "Talvenor.log"); }
    void lose_microphone_while_loud(const std::function<void()>& lose);
    std::string meter() const { return send_to_program("[lindex [info commands *.volume_label] 0] cget -text"); }

    harness::Harness h{{.openbox = true, .pulse = true}};
    ProgramScene scene = program_scene(h);
};

TEST_F(MicrophoneProgram, VowelModeLabelFollowsHeldVowels) {
    // あ い う え お from the formant synthesiser, 1.5 s each with 0.5 s of
    // silence after; each checked offline first.
    std::vector<float> sequence(22050, 0.0f);
    for (VowelKey vowel : FIVE_VOWELS) {
        const std::vector<float> held = synthetic_vowel(vowel, 1.5);
        ASSERT_GT(seconds_estimated_as(held, vowel), 1.3) << name_of(vowel);
        sequence.insert(sequence.end(), held.begin(), held.end());
        sequence.insert(sequence.end(), 22050, 0.0f);
    }
    const fs::path wav = h.temp_dir() / "vowels.wav";
    write_wav(h, sequence, wav);
    start({{"first_run_completed", true}, {"vowel_mode_enabled", true}});
    // The first block can take a while; sound fed before it would be lost.
    std::this_thread::sleep_for(2s);

    harness::Process player = h.play_wav_async(wav);
    std::vector<std::string> shown;
    while (player.running()) {
        const std::string label = send_to_program("set vowel_live_var");
        if (shown.empty() || shown.back() != label) shown.push_back(label);
        std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> vowels;
    for (const std::string& label : shown)
        if (label != "判定: 口閉じ") vowels.push_back(label);
    EXPECT_EQ(vowels, (std::vector<std::string>{"判定: あ", "判定: い", "判定: う", "判定: え", "判定: お"}))
        << testing::PrintToString(shown);
    EXPECT_EQ(shown.back(), "判定: 口閉じ");
}

// Loses the microphone while a loud tone plays: the meter falls to 0 (it
// would hold the last loudness otherwise), one warning is logged and the
// status line tells it.
void MicrophoneProgram::lose_microphone_while_loud(const std::function<void()>& lose) {
    const fs::path wav = h.temp_dir() / "tone.wav";
    h.make_tone_wav(440.0, 20.0, 0.5, wav);
    start({{"first_run_completed", true}});
    harness::Process player = h.play_wav_async(wav);
    ASSERT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.3"; }, 8s)) << meter();

    lose();
    EXPECT_TRUE(harness::wait_until([&] { return meter() == "Volume: 0.00000"; }, 20s)) << meter();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count_of(log(), "| WARNING | マイク入力が途絶えました"), 1u) << log();
    EXPECT_EQ(send_to_program("set status_var"), "マイク入力が途絶えました") << "the loss is shown";
    player.stop(1s);
}

TEST_F(MicrophoneProgram, UnloadedSinkClosesTheMouth) {
    lose_microphone_while_loud([&] { h.run({"pactl", "unload-module", "module-null-sink"}); });
}

TEST_F(MicrophoneProgram, KilledSoundServerClosesTheMouth) {
    lose_microphone_while_loud([&] { kill(h.pulse_pid(), SIGKILL); });
}

// Chooses `label` in the microphone list as a click does, after the send has
// returned (a failure's box would hold the send otherwise).
void choose_microphone(const std::string& label) {
    send_to_program("after 0 {set mic_var {" + label + "}; event generate [lindex [info commands *.mic_combo] 0] "
                    "<<ComboboxSelected>>}");
}

TEST_F(MicrophoneProgram, ASwitchOnAFrozenSoundServerFailsWithoutWaitingOnItAndTheWindowAnswers) {
    const fs::path wav = h.temp_dir() / "tone.wav";
    h.make_tone_wav(440.0, 30.0, 0.5, wav);
    start({{"first_run_completed", true}});
    harness::Process player = h.play_wav_async(wav);
    ASSERT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.3"; }, 8s)) << meter();
    const std::vector<std::string> labels =
        tk::split_list(send_to_program("[lindex [info commands *.mic_combo] 0] cget -values"));
    ASSERT_GE(labels.size(), 2u);
    const std::string running = send_to_program("set mic_var");
    const std::string other = labels[0] == running ? labels[1] : labels[0];

    kill(h.pulse_pid(), SIGSTOP);
    choose_microphone(other);
    // Its box is up while the server stays frozen, long before the pulse
    // plugin's own wait (about 30 s) would end.
    EXPECT_TRUE(
        harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "1"; }, 20s));
    EXPECT_EQ(send_to_program("wm title .__tk__messagebox"), "マイクを使用できません");
    EXPECT_EQ(meter(), "Volume: 0.00000") << "no stream is heard";
    EXPECT_EQ(send_to_program("set status_var"), "マイク未使用");
    const std::string failed = log();
    EXPECT_NE(failed.find("| ERROR | マイク停止エラー"), std::string::npos) << failed;
    EXPECT_NE(failed.find("| ERROR | マイク開始失敗"), std::string::npos) << failed;

    // Choosing again once the server answers works as before.
    kill(h.pulse_pid(), SIGCONT);
    send_to_program("after 0 {.__tk__messagebox.ok invoke}");
    std::this_thread::sleep_for(2s);
    choose_microphone(running);
    EXPECT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.3"; }, 8s)) << meter() << log();
    EXPECT_EQ(send_to_program("set status_var"), "マイク接続OK");
    player.stop(1s);
}

// The program started on a server frozen before it: the windows answer, the
// user is told, a save keeps the saved microphone, and once the server
// answers the list fills and the saved microphone starts.
TEST_F(MicrophoneProgram, AStartOnAFrozenServerAnswersAndTheSavedMicrophoneStartsWhenTheServerDoes) {
    // A listed device that is not the default, as this process lists them.
    initialize_portaudio();
    const std::vector<InputDevice> listed = get_input_devices();
    const std::optional<int> default_device = default_input_device();
    terminate_portaudio();
    const auto saved = std::find_if(listed.begin(), listed.end(),
                                    [&](const InputDevice& d) { return d.index != default_device; });
    ASSERT_NE(saved, listed.end());
    const nlohmann::ordered_json settings = {{"first_run_completed", true}, {"mic_device", saved->index}};
    write_settings_text(scene, settings.dump(2));
    const fs::path wav = h.temp_dir() / "tone.wav";
    h.make_tone_wav(440.0, 20.0, 0.5, wav);

    kill(h.pulse_pid(), SIGSTOP);
    ASSERT_TRUE(start_and_reach(h, scene));
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "1"; }, 5s));
    EXPECT_EQ(send_to_program("wm title .__tk__messagebox"), "マイクを使用できません");
    EXPECT_TRUE(h.wait_for_window("Talvenor - OBS Preview", 5s)) << "the preview is up";
    EXPECT_EQ(send_to_program("set status_var"), "マイクを使用できません");
    EXPECT_EQ(send_to_program("[lindex [info commands *.mic_combo] 0] cget -values"), "");
    EXPECT_NE(log().find("| ERROR | マイク一覧取得失敗"), std::string::npos) << log();

    send_to_program("after 0 {.__tk__messagebox.ok invoke}");
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "0"; }, 5s));
    send_to_program("after 0 {[find_widget . Button -text 設定を保存] invoke}");
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "1"; }, 5s));
    EXPECT_EQ(send_to_program("wm title .__tk__messagebox"), "保存完了");
    send_to_program("after 0 {.__tk__messagebox.ok invoke}");
    EXPECT_EQ(nlohmann::ordered_json::parse(read_text(scene.data / "settings.json"))["mic_device"], saved->index)
        << "the list has not come, so the saved microphone is not gone";

    kill(h.pulse_pid(), SIGCONT);
    const std::string started = "| INFO | マイク開始 device=" + std::to_string(saved->index) + "\n";
    EXPECT_TRUE(harness::wait_until([&] { return log().find(started) != std::string::npos; }, 40s)) << log();
    EXPECT_EQ(send_to_program("set mic_var"), device_label(*saved));
    EXPECT_EQ(tk::split_list(send_to_program("[lindex [info commands *.mic_combo] 0] cget -values")).size(),
              listed.size());
    EXPECT_EQ(send_to_program("set status_var"), "マイク接続OK");
    std::this_thread::sleep_for(2s);  // the first block
    harness::Process player = h.play_wav_async(wav);
    EXPECT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.3"; }, 8s)) << meter();
    player.stop(1s);
}

TEST_F(MicrophoneProgram, ClosingWhileTheListIsOutEndsAtOnce) {
    write_settings_text(scene, R"({"first_run_completed": true})");
    kill(h.pulse_pid(), SIGSTOP);
    ASSERT_TRUE(start_and_reach(h, scene));
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "1"; }, 5s));
    tk::shutdown();
    h.close_window(*scene.control);
    const auto status = scene.program.wait(10s);
    kill(h.pulse_pid(), SIGCONT);
    EXPECT_EQ(status, 0) << scene.program.output();
    EXPECT_EQ(count_of(log(), "| INFO | 終了処理開始"), 1u) << log();
}

// After start-up only the plugins in use stay loaded, and the sound
// libraries' reports of the devices they probed reach neither the terminal
// nor the log; the microphone still hears.
TEST_F(MicrophoneProgram, AStartLeavesNoProbedPluginLoadedAndPrintsNothingOfTheProbing) {
    const fs::path wav = h.temp_dir() / "tone.wav";
    h.make_tone_wav(440.0, 10.0, 0.5, wav);
    start({{"first_run_completed", true}});
    EXPECT_EQ(libraries_named(mapped_libraries(scene.program.pid()), {"libasound_module_pcm_a52", "libavcodec"}),
              std::set<std::string>{});
    std::this_thread::sleep_for(2s);  // the first block
    harness::Process player = h.play_wav_async(wav);
    EXPECT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.3"; }, 8s)) << meter();
    player.stop(1s);
    for (const char* noise : {"ALSA lib", "jack", "JACK", "Jack"}) {
        EXPECT_EQ(scene.program.output().find(noise), std::string::npos) << scene.program.output();
        EXPECT_EQ(log().find(noise), std::string::npos) << log();
    }
}

TEST_F(MicrophoneProgram, AVowelMeasurementThatLosesTheMicrophoneFails) {
    const fs::path wav = h.temp_dir() / "a.wav";
    write_wav(h, synthetic_vowel(VowelKey::a, 6.0), wav);
    start({{"first_run_completed", true}});
    std::this_thread::sleep_for(2s);  // the first block
    harness::Process player = h.play_wav_async(wav);
    ASSERT_TRUE(harness::wait_until([&] { return meter() > "Volume: 0.01"; }, 5s)) << meter();
    send_to_program("after 0 [list [find_widget . Button -text {あ を測定}] invoke]");
    std::this_thread::sleep_for(500ms);
    h.run({"pactl", "unload-module", "module-null-sink"});
    EXPECT_TRUE(harness::wait_until(
        [&] { return send_to_program("set vowel_calibration_status_var").find("秒") == std::string::npos; }, 5s));
    EXPECT_EQ(send_to_program("set vowel_calibration_status_var"), "測定失敗");
    player.stop(1s);
}

TEST_F(MicrophoneProgram, ClosingDoesNotWaitOnAFrozenSoundServer) {
    start({{"first_run_completed", true}});
    auto control = h.wait_for_window("Talvenor 1.0.0 TEST19", 1s);
    ASSERT_TRUE(control);
    kill(h.pulse_pid(), SIGSTOP);
    h.close_window(*control);
    // Ended while the server stays frozen (a stop waiting on it would not).
    const auto status = scene.program.wait(20s);
    kill(h.pulse_pid(), SIGCONT);
    EXPECT_EQ(status, 0) << scene.program.output();
    EXPECT_NE(log().find("| ERROR | マイク停止エラー"), std::string::npos) << log();
    EXPECT_EQ(count_of(log(), "| INFO | 終了処理開始"), 1u);
}

}  // namespace
