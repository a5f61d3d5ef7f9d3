// The capture stream on the harness's virtual microphone (a private
// PulseAudio whose null-sink monitor is the default source), and the
// callback on its own.
#include "voice/capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "harness/harness.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/formant.h"
#include "voice/vowel.h"

namespace {

using namespace std::chrono_literals;

// Armed, the next start of a stream, its stream open, is held here until let
// go, as on a sound server that answers late.
std::atomic<bool> hold_next_start{false};
std::binary_semaphore held_start{0};
// Armed, the sound server is frozen just before the next start.
std::atomic<bool> freeze_next_start{false};

// Lines of one of the server's short lists.
std::size_t listed(const char* what) {
    const harness::RunResult list = servers().run({"pactl", "list", "short", what});
    return static_cast<std::size_t>(std::count(list.output.begin(), list.output.end(), '\n'));
}

// The server's open recording streams.
std::size_t recording_streams() {
    return listed("source-outputs");
}

const MicrophoneReport STARTED{MicrophoneNews::started, ""};

bool silent_window() {
    const std::vector<float> samples = copy_latest_audio().samples;
    return volume == 0.0 && std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

TEST_F(CaptureTest, VolumeAndNewestBlockFollowSpokenVowels) {
    ASSERT_FALSE(device_map.empty());
    choose(device_map.front().first);
    EXPECT_EQ(reports, std::vector{STARTED});
    EXPECT_EQ(copy_latest_audio().samplerate, Pa_GetDeviceInfo(device_map.front().second)->defaultSampleRate);
    EXPECT_LT(volume.load(), 0.001) << "the virtual microphone is silent before the speech";

    const auto wav = servers().temp_dir() / "vowels.wav";
    servers().make_speech_wav("あ い う え お", wav, 0.3, 1.0);
    harness::Process player = servers().play_wav_async(wav);

    double loudest = 0.0;
    int paired = 0, mismatched = 0, voiced = 0;
    while (player.running()) {
        std::vector<float> samples;
        double loudness = 0.0;
        {
            // The callback publishes a block and its loudness together.
            std::lock_guard lock(audio_sample_lock);
            samples = latest_audio_samples;
            loudness = volume;
        }
        if (loudness > 0.01) {
            ++paired;
            const std::span<const float> newest(samples);
            if (block_rms(newest.last(CAPTURE_BLOCK_FRAMES)) != loudness) ++mismatched;
        }
        loudest = std::max(loudest, loudness);
        const auto vowel = estimate_vowel_from_audio();
        if (loudness > 0.01 && vowel != VowelKey::closed) ++voiced;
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
    EXPECT_EQ(reports, std::vector{STARTED});

    // Choosing the running device again restarts it.
    reports.clear();
    choose(device_map[0].first);
    EXPECT_EQ(reports, std::vector{STARTED});

    reports.clear();
    choose(device_map[1].first);
    EXPECT_EQ(reports, std::vector{STARTED});

    // A label that is not in the list changes nothing.
    reports.clear();
    PaStream* running = audio_stream;
    mic_var.set("99: nothing");
    change_mic();
    EXPECT_EQ(audio_stream, running);
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);

    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_FALSE(block_arrives(audio_block_count, 500ms)) << "no block after the stop";
    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_TRUE(reports.empty()) << "a stop tells nothing: " << testing::PrintToString(reports);
    const std::string log = log_text();
    EXPECT_NE(log.find("マイク開始 device=" + std::to_string(device_map[1].second)), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(CaptureTest, DeviceThatCannotBeOpenedIsReportedAndLeavesTheSoundAlone) {
    ASSERT_FALSE(device_map.empty());
    choose(device_map[0].first);
    {
        std::lock_guard lock(audio_sample_lock);
        latest_audio_samplerate = 12345.0;
    }
    reports.clear();

    start_microphone(Pa_GetDeviceCount() + 5);

    EXPECT_EQ(audio_stream, nullptr) << "the previous stream is stopped and closed";
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{{MicrophoneNews::failed, "Invalid device"}}));
    EXPECT_TRUE(dialogs.empty()) << "the window shows the failure";
    EXPECT_EQ(copy_latest_audio().samplerate, 12345.0);
    const std::string log = log_text();
    EXPECT_NE(log.find("| ERROR | マイク開始失敗"), std::string::npos) << log;
    EXPECT_EQ(log.find("マイク停止エラー"), std::string::npos) << log;
}

TEST_F(CaptureTest, AFrozenServerClosesTheMouthOnceAndTheLoudnessFollowsWhenItAnswersAgain) {
    ASSERT_FALSE(device_map.empty());
    choose(device_map.front().first);
    const auto wav = servers().temp_dir() / "steady.wav";
    servers().make_tone_wav(440.0, 8.0, 0.5, wav);
    harness::Process player = servers().play_wav_async(wav);
    // The meter's tick, as often as the meter runs.
    const auto watched = [](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return harness::wait_until(
            [&] {
                watch_microphone();
                return done();
            },
            timeout);
    };
    ASSERT_TRUE(watched([] { return volume > 0.3; }, 5s));
    // Nothing is told while blocks come, so another text on the status line stays.
    reports.clear();
    const std::uint64_t delivered = audio_block_count;
    ASSERT_TRUE(watched([&] { return audio_block_count > delivered + 5; }, 5s));
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);

    kill(servers().pulse_pid(), SIGSTOP);
    EXPECT_TRUE(watched([] { return volume == 0.0; }, 1s)) << volume.load();
    watched([] { return false; }, 500ms);
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{{MicrophoneNews::lost, ""}})) << "told once";
    EXPECT_TRUE(silent_window()) << "the last sound is not read again";
    EXPECT_TRUE(microphone_is_lost());
    kill(servers().pulse_pid(), SIGCONT);
    EXPECT_TRUE(watched([] { return volume > 0.3; }, 3s)) << "blocks come back";
    watched([] { return false; }, 300ms);
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{{MicrophoneNews::lost, ""}, {MicrophoneNews::back, ""}}));
    EXPECT_FALSE(microphone_is_lost());

    const std::string log = log_text();
    std::size_t warnings = 0;
    for (auto at = log.find("| WARNING | マイク入力が途絶えました"); at != std::string::npos;
         at = log.find("| WARNING | マイク入力が途絶えました", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << log;
    player.stop(1s);
}

// The pulse plugin's open waits for a frozen server's answer.
TEST_F(CaptureTest, AnOpenOnAFrozenServerIsGivenUpAndItsLateStreamClosed) {
    ASSERT_FALSE(device_map.empty());
    const int device = device_map.front().second;
    const std::uint64_t before = audio_block_count;
    kill(servers().pulse_pid(), SIGSTOP);
    const auto asked = std::chrono::steady_clock::now();
    start_microphone(device);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "hang guard";
    EXPECT_EQ(portaudio_calls_pending(), 1);
    // Tried again while the open is out: refused without waiting behind it.
    start_microphone(device);
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{
                           {MicrophoneNews::failed, "the sound server did not answer within 1000 ms"},
                           {MicrophoneNews::failed, "the sound server has not answered an earlier call yet"}}));

    kill(servers().pulse_pid(), SIGCONT);
    ASSERT_TRUE(harness::wait_until([] { return portaudio_calls_pending() == 0; }, 40s));
    EXPECT_EQ(recording_streams(), 0u) << "the late stream is closed";
    EXPECT_EQ(audio_block_count, before) << "and never heard";
    reports.clear();
    choose(device_map.front().first);
    EXPECT_EQ(reports, std::vector{STARTED});
}

TEST_F(CaptureTest, AStopOnAFrozenServerIsGivenUpAndTheOldStreamIsNeverHeardAgain) {
    ASSERT_FALSE(device_map.empty());
    choose(device_map.front().first);
    const auto wav = servers().temp_dir() / "steady.wav";
    servers().make_tone_wav(440.0, 8.0, 0.5, wav);
    harness::Process player = servers().play_wav_async(wav);
    ASSERT_TRUE(harness::wait_until([] { return volume > 0.3; }, 5s));

    kill(servers().pulse_pid(), SIGSTOP);
    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_EQ(portaudio_calls_pending(), 1);
    EXPECT_TRUE(silent_window());
    EXPECT_NE(log_text().find("| ERROR | マイク停止エラー"), std::string::npos) << log_text();

    // The stop returns once the server answers; what the stream still had is dropped.
    kill(servers().pulse_pid(), SIGCONT);
    ASSERT_TRUE(harness::wait_until([] { return portaudio_calls_pending() == 0; }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(silent_window()) << volume.load();
    EXPECT_EQ(recording_streams(), 0u);
    player.stop(1s);
}

// A start given up after its open returned: the start's own thread closes
// its stream once the start returns, and the next stop does not close it
// again.
TEST_F(CaptureTest, AStartGivenUpAfterItsOpenIsClosedOnceByItsOwnThread) {
    ASSERT_FALSE(device_map.empty());
    const std::size_t clients = listed("clients");
    choose(device_map.front().first);
    reports.clear();
    hold_next_start = true;
    start_microphone(device_map.front().second);
    EXPECT_EQ(audio_stream, nullptr) << "its own thread owns the stream";
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{
                           {MicrophoneNews::failed, "the sound server did not answer within 1000 ms"}}));
    EXPECT_EQ(portaudio_calls_pending(), 1);

    std::size_t logged = log_text().size();
    held_start.release();
    ASSERT_TRUE(harness::wait_until([] { return portaudio_calls_pending() == 0; }, 60s));
    EXPECT_EQ(recording_streams(), 0u);
    EXPECT_EQ(listed("clients"), clients);
    EXPECT_EQ(log_text().substr(logged), "") << "its abort and close succeed";
    logged = log_text().size();
    stop_microphone();
    EXPECT_EQ(log_text().substr(logged), "") << "the stop finds nothing to close";

    reports.clear();
    choose(device_map.front().first);
    EXPECT_EQ(reports, std::vector{STARTED});
    EXPECT_EQ(recording_streams(), 1u);
}

// A server frozen under the start for longer than the start waits on the
// stream's own thread: once the server answers, it keeps no stream or client
// of the starts given up.
TEST_F(CaptureTest, StartsGivenUpOnAServerFrozenUnderThemLeaveItOneStreamPerMicrophoneInUse) {
    ASSERT_FALSE(device_map.empty());
    const std::size_t clients = listed("clients");
    for (int start = 0; start < 3; ++start) {
        freeze_next_start = true;
        start_microphone(device_map.front().second);
        EXPECT_EQ(audio_stream, nullptr);
        EXPECT_EQ(portaudio_calls_pending(), 1);
        // Frozen for two seconds at least: past the one PortAudio itself waits on a start.
        std::this_thread::sleep_for(1s);
        kill(servers().pulse_pid(), SIGCONT);
        ASSERT_TRUE(harness::wait_until([] { return portaudio_calls_pending() == 0; }, 60s)) << "start " << start;
    }
    ASSERT_EQ(reports.size(), 3u);
    for (const MicrophoneReport& report : reports) EXPECT_EQ(report.news, MicrophoneNews::failed) << report;
    reports.clear();
    choose(device_map.front().first);
    EXPECT_EQ(reports, std::vector{STARTED});
    EXPECT_EQ(recording_streams(), 1u);
    EXPECT_EQ(listed("clients"), clients + 1);
}

TEST_F(CaptureTest, StoppingAStreamWhoseStartFailedClosesItWithoutAnErrorRecord) {
    ASSERT_FALSE(device_map.empty());
    // Open and never running, as a failed start leaves it for the next stop.
    audio_stream = open_capture_stream(device_map.front().second);
    ASSERT_EQ(recording_streams(), 1u);
    const std::size_t logged = log_text().size();
    stop_microphone();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_EQ(recording_streams(), 0u);
    EXPECT_EQ(log_text().substr(logged), "");
}

TEST_F(CaptureTest, TheFirstWindowOfANewStreamHoldsNoSampleOfTheOldOne) {
    ASSERT_FALSE(device_map.empty());
    // What a previous stream left in the callback's own window.
    const std::vector<float> old_sound(CAPTURE_BLOCK_FRAMES, 0.5f);
    for (int block = 0; block < 2; ++block)
        audio_callback(old_sound.data(), nullptr, old_sound.size(), nullptr, 0, nullptr);
    const std::uint64_t before = audio_block_count;
    start_microphone(device_map.front().second);
    // Looked at without a pause, to see the window of the first block.
    std::vector<float> first;
    for (const auto until = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < until;) {
        std::lock_guard lock(audio_sample_lock);
        if (audio_block_count != before) {
            first = latest_audio_samples;
            break;
        }
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::count(first.begin(), first.end(), 0.5f), 0) << first.size();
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

// Start-up's listing, in a process whose PortAudio it initialises itself.
class MicrophoneListing : public MicrophoneFixture {};

TEST_F(MicrophoneListing, InTimeItGivesTheDevicesAndAStreamOpensAfterIt) {
    bool came_late = false;
    const MicrophoneList list = list_microphones([&](const MicrophoneList&) { came_late = true; });
    ASSERT_GE(list.devices.size(), 2u) << "the pulse plugin lists \"pulse\" and \"default\"";
    EXPECT_EQ(list.devices, get_input_devices());
    ASSERT_TRUE(list.default_device);
    EXPECT_EQ(list.default_device, default_input_device());

    // ALSA's configuration was freed with the plugins it had loaded; the
    // stream's open reads it again.
    device_map = make_device_map(list.devices);
    choose(device_label(list.devices.front()));
    EXPECT_EQ(reports, std::vector{STARTED});
    tk::run_until([&] { return came_late; }, 500);
    EXPECT_FALSE(came_late) << "a list in time comes once";
}

TEST_F(MicrophoneListing, OnAFrozenServerItIsGivenUpAndTheListComesWhenTheServerAnswers) {
    std::optional<MicrophoneList> late;
    kill(servers().pulse_pid(), SIGSTOP);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_THROW(list_microphones([&](const MicrophoneList& list) {
                     late = list;
                     // As start-up does with the list that came late.
                     start_microphone(*list.default_device);
                 }),
                 SoundServerSilent);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "hang guard";
    EXPECT_NE(log_text().find("| ERROR | マイク一覧取得失敗"), std::string::npos) << log_text();
    tk::run_until([&] { return late.has_value(); }, 1000);
    EXPECT_FALSE(late) << "nothing comes while the server is frozen";

    kill(servers().pulse_pid(), SIGCONT);
    ASSERT_TRUE(tk::run_until([&] { return late.has_value(); }, 40000));
    EXPECT_GE(late->devices.size(), 2u);
    ASSERT_TRUE(late->default_device);
    EXPECT_EQ(reports, std::vector{STARTED}) << "no call is out any more when the list comes";
    EXPECT_TRUE(block_arrives(audio_block_count, 8s));
}

TEST(AudioCallback, PublishesTheNewestSamplesWithTheBlocksLoudnessWithoutReallocating) {
    std::vector<float> block(384);
    // Pushes out whatever an earlier stream of this program left in the
    // callback's own window.
    std::vector<float> heard(ANALYSIS_FRAMES, -7.0f);
    audio_callback(heard.data(), nullptr, heard.size(), nullptr, 0, nullptr);
    std::set<const float*> buffers;
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(round) + (i % 2 ? 0.3f : -0.1f);
        heard.insert(heard.end(), block.begin(), block.end());
        audio_callback(block.data(), nullptr, block.size(), nullptr, 0, nullptr);
        const std::size_t window = std::min(heard.size(), ANALYSIS_FRAMES);
        EXPECT_EQ(copy_latest_audio().samples, std::vector<float>(heard.end() - window, heard.end())) << round;
        std::lock_guard lock(audio_sample_lock);
        buffers.insert(latest_audio_samples.data());
    }
    // Only the block itself, with no mean removed.
    EXPECT_EQ(volume.load(), block_rms(block));
    EXPECT_EQ(buffers.size(), 2u) << "two preallocated buffers trade places";

    // A block longer than the window leaves its own end.
    std::vector<float> long_block(3000);
    for (std::size_t i = 0; i < long_block.size(); ++i) long_block[i] = float(i);
    audio_callback(long_block.data(), nullptr, long_block.size(), nullptr, 0, nullptr);
    EXPECT_EQ(copy_latest_audio().samples, std::vector<float>(long_block.end() - ANALYSIS_FRAMES, long_block.end()));

    // A block that cannot be read zeroes the loudness and keeps the newest samples.
    const std::uint64_t published = audio_block_count;
    audio_callback(nullptr, nullptr, 384, nullptr, 0, nullptr);
    EXPECT_EQ(volume.load(), 0.0);
    EXPECT_EQ(copy_latest_audio().samples.back(), 2999.0f);
    EXPECT_EQ(audio_block_count, published);
}

TEST(BoundedPortAudioCall, WorkThatDoesNotReturnInTimeIsGivenUpAndTidiedWhenItDoes) {
    // Work that returns, however slowly this machine runs it (under the
    // sanitizer a throw alone can take over a second, building its trace).
    const auto in_time = std::chrono::minutes(10);
    int ran = 0;
    bool late_ran = false;
    bounded_portaudio_call([&] { ++ran; }, [&] { late_ran = true; }, in_time);
    EXPECT_EQ(ran, 1);
    {
        // The call's thread lingers after it has answered, holding the work,
        // so that it ends after the caller has read the failure; nothing
        // orders the two but the call itself, which the sanitizer checks.
        std::shared_ptr<void> lingers(nullptr, [](void*) { std::this_thread::sleep_for(200ms); });
        try {
            bounded_portaudio_call([lingers = std::move(lingers)] { throw TracedError("Invalid device"); }, {},
                                   in_time);
            ADD_FAILURE() << "the work's failure reaches the caller";
        } catch (const SoundServerSilent&) {
            ADD_FAILURE() << "a failure in time is the work's own";
        } catch (const TracedError& error) {
            EXPECT_STREQ(error.what(), "Invalid device");
        }
    }
    EXPECT_FALSE(late_ran) << "only work that was given up is tidied";

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> tidied{false};
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_THROW(bounded_portaudio_call([released] { released.wait(); }, [&tidied] { tidied = true; }),
                 SoundServerSilent);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "hang guard";
    EXPECT_EQ(portaudio_calls_pending(), 1);
    std::atomic<bool> ran_meanwhile{false};
    EXPECT_THROW(bounded_portaudio_call([&] { ran_meanwhile = true; }), SoundServerSilent);
    EXPECT_FALSE(ran_meanwhile) << "nothing overlaps the call still out";
    EXPECT_FALSE(tidied);

    release.set_value();
    EXPECT_TRUE(harness::wait_until([] { return portaudio_calls_pending() == 0; }, 60s));
    EXPECT_TRUE(tidied);
    bounded_portaudio_call([&] { ++ran; }, {}, in_time);
    EXPECT_EQ(ran, 2);
}

TEST(MicrophoneWatch, LossAfterHalfASecondWithoutBlocksOrAStoppedStream) {
    struct Step {
        double now;
        std::uint64_t blocks;
        bool active;
        bool lost_now;
    };
    const auto run = [](std::initializer_list<Step> steps) {
        DeliveryWatch watch{.blocks = 7, .last_block = 0.0};
        std::vector<bool> found;
        for (const Step& s : steps) found.push_back(microphone_lost(watch, s.blocks, s.active, s.now));
        return found;
    };
    const auto expected = [](std::initializer_list<Step> steps) {
        std::vector<bool> found;
        for (const Step& s : steps) found.push_back(s.lost_now);
        return found;
    };
    const std::initializer_list<Step> tables[] = {
        // The first block may take seconds; silence counts only after one.
        {{1.0, 7, true, false}, {3.0, 7, true, false}, {3.1, 8, true, false}, {3.55, 8, true, false},
         {3.6, 8, true, true}, {3.65, 8, true, false}, {9.0, 8, true, false},
         // Blocks come back, then stop again: reported again.
         {9.05, 9, true, false}, {9.5, 9, true, false}, {9.55, 9, true, true}},
        // A stream that has stopped by itself is lost at once, once.
        {{0.05, 8, true, false}, {0.1, 8, false, true}, {0.15, 8, false, false}},
        {{0.05, 7, false, true}},
    };
    for (const auto& table : tables) EXPECT_EQ(run(table), expected(table));
}

// The audio thread publishes while another thread copies, as with a stream:
// every copy is the newest two blocks, whole and in order.
TEST(AudioCallback, CopiesTakenWhileBlocksArriveAreWholeBlocks) {
    std::atomic<int> published{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> block(CAPTURE_BLOCK_FRAMES);
        for (int round = 1; !done; ++round) {
            std::fill(block.begin(), block.end(), static_cast<float>(round));
            audio_callback(block.data(), nullptr, block.size(), nullptr, 0, nullptr);
            ++published;
        }
    });
    ASSERT_TRUE(harness::wait_until([&] { return published > 1; }, 2s));
    int torn = 0;
    for (int copy = 0; copy < 2000; ++copy) {
        const std::vector<float> samples = copy_latest_audio().samples;
        const auto middle = samples.begin() + CAPTURE_BLOCK_FRAMES;
        const bool whole = samples.size() == ANALYSIS_FRAMES &&
                           std::all_of(samples.begin(), middle, [&](float s) { return s == samples.front(); }) &&
                           std::all_of(middle, samples.end(), [&](float s) { return s == samples.back(); }) &&
                           samples.back() == samples.front() + 1.0f;
        if (!whole) ++torn;
    }
    done = true;
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(published.load(), 2);
}

TEST(AudioCallback, ANonFiniteBlockFailsAndKeepsTheNewestSamples) {
    const std::vector<float> good(CAPTURE_BLOCK_FRAMES, 0.25f);
    audio_callback(good.data(), nullptr, good.size(), nullptr, 0, nullptr);
    const std::vector<float> before = copy_latest_audio().samples;
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> block(CAPTURE_BLOCK_FRAMES, 0.1f);
        block[7] = bad;
        audio_callback(block.data(), nullptr, block.size(), nullptr, 0, nullptr);
        EXPECT_EQ(volume.load(), 0.0);
        EXPECT_EQ(copy_latest_audio().samples, before);
    }
}

TEST(AudioCallback, SteadyOffsetCountsAsLoudness) {
    const std::vector<float> offset(CAPTURE_BLOCK_FRAMES, 0.3f);
    // Twice, so that the whole analysis window holds the offset.
    for (int block = 0; block < 2; ++block) audio_callback(offset.data(), nullptr, offset.size(), nullptr, 0, nullptr);
    EXPECT_NEAR(volume.load(), 0.3, 1e-7);
    EXPECT_EQ(estimate_vowel_from_audio(), VowelKey::closed);
}

}  // namespace

// PortAudio's start, as this program sees it: the real one, held first when
// armed.
PaError Pa_StartStream(PaStream* stream) {
    static const auto real = reinterpret_cast<PaError (*)(PaStream*)>(dlsym(RTLD_NEXT, "Pa_StartStream"));
    if (hold_next_start.exchange(false)) held_start.acquire();
    if (freeze_next_start.exchange(false)) kill(servers().pulse_pid(), SIGSTOP);
    return real(stream);
}
