// The capture stream on the harness's virtual microphone (a private
// PulseAudio whose null-sink monitor is the default source), and the
// callback on its own.
#include "voice/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/basic_tab.h"
#include "app/control_vars.h"
#include "app/window.h"
#include "harness/harness.h"
#include "logging/log.h"
#include "preview/snapshot.h"
#include "settings/settings.h"
#include "tk/tk.h"
#include "voice/formant.h"
#include "voice/vowel.h"

namespace {

using namespace std::chrono_literals;

harness::Harness& servers() {
    static auto h = std::make_unique<harness::Harness>(harness::Options{.pulse = true});
    return *h;
}

// Puts a block no stream delivers in place of the newest one.
void mark_newest_block() {
    std::lock_guard lock(audio_sample_lock);
    latest_audio_samples.assign(3, 42.0f);
}

bool block_arrives(std::chrono::milliseconds timeout) {
    return harness::wait_until(
        [] {
            std::lock_guard lock(audio_sample_lock);
            return latest_audio_samples != std::vector<float>(3, 42.0f);
        },
        timeout);
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        servers();
        std::filesystem::create_directories(log_dir());
        ASSERT_TRUE(setup_logging({log_dir(), servers().temp_dir(), std::nullopt, "Talvenor", "test"}));
        tk::init("voice_tests", true);
        settings = default_settings();
        create_control_variables();
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            return std::string("ok");
        });
        initialize_portaudio();
        devices = get_input_devices();
        device_map = make_device_map(devices);
    }
    void TearDown() override {
        stop_microphone();
        terminate_portaudio();
        tk::set_dialog_handler({});
        mouth_rows.clear();
        tk::shutdown();
    }

    // Starts the device as the combo box does and waits for its first block
    // (the first callback can take about 2 s).
    void choose(const std::string& label) {
        mark_newest_block();
        mic_var.set(label);
        change_mic();
        ASSERT_TRUE(audio_stream) << label;
        ASSERT_TRUE(block_arrives(8s)) << label;
    }

    static std::filesystem::path log_dir() { return servers().temp_dir() / "log"; }
    static std::string log_text() {
        std::ifstream in(log_dir() / "Talvenor.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<InputDevice> devices;
    std::vector<tk::DialogRequest> dialogs;
};

TEST_F(CaptureTest, VolumeAndNewestBlockFollowSpokenVowels) {
    ASSERT_FALSE(device_map.empty());
    choose(initial_mic_label(device_map, std::nullopt, nullptr));
    EXPECT_EQ(status_var.get(), "マイク接続OK");
    EXPECT_EQ(copy_latest_audio().samplerate, Pa_GetDeviceInfo(device_map.front().second)->defaultSampleRate);
    EXPECT_LT(volume.load(), 0.001) << "the virtual microphone is silent before the speech";

    const auto wav = servers().temp_dir() / "vowels.wav";
    servers().make_speech_wav("あ い う え お", wav, 0.3, 1.0);
    harness::Process player = servers().play_wav_async(wav);

    double loudest = 0.0;
    int paired = 0, mismatched = 0, voiced = 0;
    while (player.running()) {
        const double before = volume;
        const AudioBlock block = copy_latest_audio();
        const double after = volume;
        // With no block in between, the loudness is that of the block copied.
        if (before == after && before > 0.01) {
            ++paired;
            if (block_rms(block.samples) != before) ++mismatched;
        }
        loudest = std::max(loudest, before);
        const auto vowel = estimate_vowel_from_audio();
        if (before > 0.01 && vowel != VowelKey::closed) ++voiced;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(loudest, 0.02);
    EXPECT_GT(paired, 10);
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(voiced, 0) << "loud blocks reach the vowel estimate";

    // The trailing silence brings both back down.
    EXPECT_TRUE(harness::wait_until([] { return volume < 0.001; }, 3s));
    EXPECT_LT(mean_removed_rms(copy_latest_audio().samples), 0.001);
}

TEST_F(CaptureTest, ChangingRestartsAndStoppingEndsTheStream) {
    ASSERT_GE(device_map.size(), 2u) << "the pulse plugin lists \"pulse\" and \"default\"";
    choose(device_map[0].first);

    // Choosing the running device again restarts it.
    status_var.set("x");
    choose(device_map[0].first);
    EXPECT_EQ(status_var.get(), "マイク接続OK");

    status_var.set("x");
    choose(device_map[1].first);
    EXPECT_EQ(status_var.get(), "マイク接続OK");

    // A label that is not in the list changes nothing.
    status_var.set("x");
    PaStream* running = audio_stream;
    mic_var.set("99: nothing");
    change_mic();
    EXPECT_EQ(audio_stream, running);
    EXPECT_EQ(status_var.get(), "x");

    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    mark_newest_block();
    EXPECT_FALSE(block_arrives(500ms)) << "no block after the stop";
    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_TRUE(dialogs.empty());
    const std::string log = log_text();
    EXPECT_NE(log.find("マイク開始 device=" + std::to_string(device_map[1].second)), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(CaptureTest, DeviceThatCannotBeOpenedIsReportedAndLeavesTheStateAlone) {
    ASSERT_FALSE(device_map.empty());
    choose(device_map[0].first);
    {
        std::lock_guard lock(audio_sample_lock);
        latest_audio_samplerate = 12345.0;
    }
    status_var.set("x");

    start_microphone(Pa_GetDeviceCount() + 5);

    EXPECT_EQ(audio_stream, nullptr) << "the previous stream is stopped and closed";
    EXPECT_EQ(status_var.get(), "x");
    EXPECT_EQ(copy_latest_audio().samplerate, 12345.0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, "tk_messageBox");
    EXPECT_EQ(dialogs[0].option("-title"), "マイクを使用できません");
    EXPECT_EQ(dialogs[0].option("-icon"), "error");
    const std::string message = dialogs[0].option("-message");
    EXPECT_EQ(message.rfind("選択したマイクを使用できません。\n\n", 0), 0u) << message;
    EXPECT_NE(message.find("を確認してください。\n\n詳細: Invalid device"), std::string::npos) << message;
    const std::string log = log_text();
    EXPECT_NE(log.find("| ERROR | マイク開始失敗"), std::string::npos) << log;
    EXPECT_EQ(log.find("マイク停止エラー"), std::string::npos) << log;
}

TEST_F(CaptureTest, BasicTabListsTheMicrophonesAndItsSelectionStartsOne) {
    settings["mic_device"] = 1;
    fill_shared_settings_first();
    build_header_and_notebook();
    build_basic_tab();
    EXPECT_EQ(input_devices, devices);
    ASSERT_GE(mic_names.size(), 2u);
    EXPECT_EQ(tk::split_list(tk::call({mic_combo, "cget", "-values"})), mic_names);
    EXPECT_EQ(mic_var.get(), "1: " + devices[1].name) << "the saved index chooses the device";
    EXPECT_EQ(audio_stream, nullptr) << "building the tab opens no stream";

    mark_newest_block();
    tk::call({"event", "generate", mic_combo, "<<ComboboxSelected>>"});
    tk::update();
    EXPECT_TRUE(audio_stream);
    EXPECT_EQ(status_var.get(), "マイク接続OK");
    EXPECT_TRUE(block_arrives(8s));
}

TEST_F(CaptureTest, WithoutASoundServerNoDeviceIsListed) {
    terminate_portaudio();
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", (servers().temp_dir() / "no-such-socket").c_str(), 1);
    initialize_portaudio();
    const auto none = get_input_devices();
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_TRUE(none.empty());
}

// The harness's devices all record as well as play, so a device that only
// plays comes from an ALSA configuration in a home of the test's own.
TEST_F(CaptureTest, DevicesWithoutInputChannelsAreNotListed) {
    terminate_portaudio();
    const std::filesystem::path home = servers().make_dir("speaker-home");
    std::ofstream(home / ".asoundrc") << "pcm.talvenor_speaker { type asym playback.pcm \"null\" }\n";
    const char* real_home = std::getenv("HOME");
    const std::optional<std::string> saved_home = real_home ? std::optional<std::string>(real_home) : std::nullopt;
    setenv("HOME", home.c_str(), 1);
    initialize_portaudio();
    const std::vector<InputDevice> listed = get_input_devices();
    if (saved_home)
        setenv("HOME", saved_home->c_str(), 1);
    else
        unsetenv("HOME");

    std::vector<InputDevice> recording;
    bool speaker_seen = false;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (std::string(info->name) == "talvenor_speaker") {
            speaker_seen = true;
            EXPECT_EQ(info->maxInputChannels, 0);
            EXPECT_GT(info->maxOutputChannels, 0);
        }
        if (info->maxInputChannels > 0) recording.push_back({i, info->name});
    }
    ASSERT_TRUE(speaker_seen) << "PortAudio lists the playback-only device";
    EXPECT_FALSE(recording.empty());
    EXPECT_EQ(listed, recording);
}

TEST(AudioCallback, PublishesEachBlockWithItsLoudnessWithoutReallocating) {
    std::vector<float> block(384);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i % 2 ? 0.3f : -0.1f);
    std::set<const float*> buffers;
    for (int round = 0; round < 50; ++round) {
        audio_callback(block.data(), nullptr, block.size(), nullptr, 0, nullptr);
        std::lock_guard lock(audio_sample_lock);
        buffers.insert(latest_audio_samples.data());
    }
    EXPECT_EQ(copy_latest_audio().samples, block);
    // sqrt((0.09 + 0.01) / 2), with no mean removed
    EXPECT_NEAR(volume.load(), 0.2236068, 1e-6);
    EXPECT_EQ(buffers.size(), 2u) << "two preallocated buffers trade places";

    // A block that cannot be read zeroes the loudness and keeps the newest block.
    audio_callback(nullptr, nullptr, 384, nullptr, 0, nullptr);
    EXPECT_EQ(volume.load(), 0.0);
    EXPECT_EQ(copy_latest_audio().samples, block);
}

// The audio thread publishes while another thread copies, as with a stream.
TEST(AudioCallback, CopiesTakenWhileBlocksArriveAreWholeBlocks) {
    constexpr std::size_t FRAMES = 512;
    std::atomic<int> published{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> block(FRAMES);
        for (int round = 1; !done; ++round) {
            std::fill(block.begin(), block.end(), static_cast<float>(round % 100) / 100.0f);
            audio_callback(block.data(), nullptr, FRAMES, nullptr, 0, nullptr);
            ++published;
        }
    });
    ASSERT_TRUE(harness::wait_until([&] { return published > 0; }, 2s));
    int torn = 0;
    for (int copy = 0; copy < 2000; ++copy) {
        const std::vector<float> samples = copy_latest_audio().samples;
        const bool whole = samples.size() == FRAMES && std::ranges::adjacent_find(samples, std::not_equal_to<>()) == samples.end();
        if (!whole) ++torn;
    }
    done = true;
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(published.load(), 1);
}

TEST(AudioCallback, SteadyOffsetCountsAsLoudness) {
    const std::vector<float> offset(512, 0.3f);
    audio_callback(offset.data(), nullptr, offset.size(), nullptr, 0, nullptr);
    EXPECT_NEAR(volume.load(), 0.3, 1e-7);
    EXPECT_EQ(estimate_vowel_from_audio(), VowelKey::closed);
}

}  // namespace
