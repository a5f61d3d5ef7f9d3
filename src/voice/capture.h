// Microphone capture: the device list, the one PortAudio input stream, and
// what every block of sound leaves behind (its loudness and the block).
//
// Threads: everything here runs on the main thread except `audio_callback`
// (on the running stream's reader thread, see read_capture_blocks) and the PortAudio calls that may wait on the sound server
// (each on a thread of its own, see bounded_portaudio_call). `volume` may be
// read anywhere without a lock; the newest block and its rate are read
// together under `audio_sample_lock`, which no one holds while a stream
// starts or stops.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/log.h"

struct InputDevice {
    int index = 0;     // position in PortAudio's device list
    std::string name;  // as PortAudio gives it
    bool operator==(const InputDevice&) const = default;
};

// "{index}: {name}", the key by which the control window names a device.
std::string device_label(const InputDevice& device);

// ---- capture state ---------------------------------------------------------

// Loudness of the newest block (RMS, full scale 1.0); 0.0 after a failed block.
// Written with latest_audio_samples under audio_sample_lock, read anywhere
// without it.
extern std::atomic<double> volume;
extern std::mutex audio_sample_lock;
// Guarded by audio_sample_lock. Starts as 2048 zeros at 44100 Hz; replaced
// whole by the callback with the newest ANALYSIS_FRAMES samples (this block
// and the one before), the rate by the main thread after a start.
extern std::vector<float> latest_audio_samples;
extern double latest_audio_samplerate;
// Main thread only: the open stream, or null.
extern PaStream* audio_stream;

struct AudioBlock {
    std::vector<float> samples;
    double samplerate = 44100.0;
};
// The newest block and its rate, copied under one hold of audio_sample_lock.
AudioBlock copy_latest_audio();

// ---- what the user is told --------------------------------------------------

// What happened to the microphone, for the window to tell: a stream started,
// a start failed (`why`: the failure's text), the running stream stopped
// delivering, and its blocks came back.
enum class MicrophoneNews { started, failed, lost, back };
struct MicrophoneReport {
    MicrophoneNews news;
    std::string why;
    bool operator==(const MicrophoneReport&) const = default;
};
using MicrophoneReporter = std::function<void(const MicrophoneReport&)>;
// Every report goes to `reporter`, on the main thread, while the call that
// made it waits (a failed start's box is answered before the start
// returns); with none, reports go nowhere. Returns the reporter it
// replaces. Main thread.
MicrophoneReporter set_microphone_reporter(MicrophoneReporter reporter);

// ---- PortAudio -------------------------------------------------------------

// Before the device list is built; does nothing while PortAudio is
// initialised. A failure shows up as an empty device list
// (get_input_devices logs it). Opens every device to probe it, which waits
// on the sound server: the program reaches it through list_microphones.
// What the probing makes ALSA and JACK print is dropped, their other
// messages go to the log (voice/sound_libraries.h).
void initialize_portaudio();
// Once, when the program ends (closes any stream still open).
void terminate_portaudio();

// Devices with at least one input channel, in device order; on a failure,
// logs "マイク一覧取得失敗" and returns those found before it.
std::vector<InputDevice> get_input_devices();
// PortAudio's default input device (on Linux ALSA's "default", which the
// sound server routes to the desktop's microphone), or none.
std::optional<int> default_input_device();

// What start-up lists.
struct MicrophoneList {
    std::vector<InputDevice> devices;
    std::optional<int> default_device;
};
// Initialises PortAudio and lists the devices with the default input as one
// bounded_portaudio_call (through ALSA's pulse plugin the probing waits on
// the sound server, about 2 min on a frozen one), then frees ALSA's global
// configuration, which unloads every plugin the probing loaded (a stream's
// open loads what it needs again). Returns the list when it comes in time.
// Given up, logs "マイク一覧取得失敗" and throws SoundServerSilent; once the
// listing has ended and no call is out, `late` gets its list on the main
// thread, from the event loop. Main thread, once.
MicrophoneList list_microphones(std::function<void(const MicrophoneList&)> late);

// Every block the stream's reader hands on has this many frames. A block of
// 512 frames (12 ms at 44100 Hz) keeps the loudness quick; the formant
// analysis needs the finer bins of twice as many, so the newest block is
// published together with the one before it (bench/capture_bench measures
// both).
inline constexpr unsigned long CAPTURE_BLOCK_FRAMES = 512;
inline constexpr std::size_t ANALYSIS_FRAMES = 1024;

// Opens, without starting, an input stream on `device_index`, read rather
// than called back: 1 channel, float32, the device's default rate and high
// input latency, `frames` per host block. Throws on a failure.
PaStream* open_capture_stream(int device_index, unsigned long frames = CAPTURE_BLOCK_FRAMES);
// Reads the started `stream` in blocks of `frames` into audio_callback until
// `stop` is set (a block read after it is dropped) or a read fails. The
// running stream's own thread; no other call on `stream` meanwhile.
void read_capture_blocks(PaStream* stream, unsigned long frames, const std::atomic<bool>& stop);

// Stops any stream, then opens and starts one on `device_index`, and reports
// `started`; a failure is logged ("マイク開始失敗") and reported as `failed`
// with its text. A stream whose start failed is kept in audio_stream for the
// next stop to close; one whose start was given up is closed by the start's
// thread once the start returns, and never again.
void start_microphone(int device_index);
// Stops and closes the stream if there is one, and publishes silence;
// failures are logged as "マイク停止エラー". Afterwards audio_stream is null.
void stop_microphone();

// ---- calls that may wait on the sound server -------------------------------

// PortAudio's open, start, stop and close wait on the sound server (an open
// through ALSA's pulse plugin on a frozen server, about 30 s). Each runs as
// `work` on a thread of its own while the caller waits at most `limit`; a
// failure of `work` is thrown to the caller.
// Work that has not returned by then is given up: SoundServerSilent is
// thrown, and once `work` ends its thread runs `late` (to close what it
// opened; errors ignored). Until then every new call throws
// SoundServerSilent at once without running, so no two calls overlap and
// none waits behind the stuck one. Main thread.
inline constexpr int MICROPHONE_CALL_LIMIT_MS = 1000;
struct SoundServerSilent : TracedError {
    using TracedError::TracedError;
};
void bounded_portaudio_call(std::function<void()> work, std::function<void()> late = {},
                            std::chrono::milliseconds limit = std::chrono::milliseconds(MICROPHONE_CALL_LIMIT_MS));
// Calls given up that have not returned yet; PortAudio is not terminated
// while there are any (it would wait on the same server).
int portaudio_calls_pending();

// ---- a microphone that stops delivering ------------------------------------

// Blocks published by the callback so far; the main thread watches it.
extern std::atomic<std::uint64_t> audio_block_count;

inline constexpr double MICROPHONE_SILENT_LIMIT = 0.5;  // seconds without a block

struct DeliveryWatch {
    std::uint64_t blocks = 0;  // audio_block_count when last looked at
    double last_block = 0.0;   // when it last changed, in seconds
    bool delivered = false;    // a block has come since the watch began
    bool lost = false;         // the loss has been reported
};
// One look at the stream: true when it has just been found lost, that is no
// longer active, or silent for MICROPHONE_SILENT_LIMIT after delivering
// (the first block may take seconds). A new block ends the loss.
bool microphone_lost(DeliveryWatch& watch, std::uint64_t blocks, bool stream_active, double now);
// The running stream has been found lost and no block has come since
// (main thread); a measurement that sees it fails.
bool microphone_is_lost();
// Main thread, every meter tick: a running stream found lost publishes
// silence (the mouth closes and the newest window is zeros), reports `lost`
// and logs one warning; once blocks come back it reports `back`.
void watch_microphone();

// Each block read: the block's RMS into `volume`, the newest
// ANALYSIS_FRAMES samples into latest_audio_samples.
// No I/O, logging or allocation once its buffers have grown to the block size.
int audio_callback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status, void* user_data);

// RMS with 32-bit squares, mean and root, no mean removed.
double block_rms(std::span<const float> block);

// ---- microphone list -------------------------------------------------------

// Label -> device index, in device order.
using DeviceMap = std::vector<std::pair<std::string, int>>;

// Filled once by the basic tab, from start-up's list.
extern std::vector<InputDevice> input_devices;
extern std::optional<int> default_input;  // PortAudio's default input in that list
extern DeviceMap device_map;
extern std::vector<std::string> mic_names;  // the combo box's values

DeviceMap make_device_map(const std::vector<InputDevice>& devices);
// The index `device_map` gives for a label.
std::optional<int> device_index_of(const DeviceMap& map, std::string_view label);
// The first label whose index equals a stored `mic_device` numerically (2 and
// 2.0 alike); a text, null or other value never matches.
std::optional<std::string> label_for_stored_device(const DeviceMap& map, const nlohmann::ordered_json& stored);

// Bound to the combo box's selection: (re)starts the device named by mic_var,
// if it is in device_map.
void change_mic();
