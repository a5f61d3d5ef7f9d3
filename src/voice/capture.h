// Microphone capture: the device list, the one PortAudio input stream, and
// what every block of sound leaves behind (its loudness and the block).
//
// Threads: everything here runs on the main thread except `audio_callback`
// (audio thread). `volume` may be read anywhere without a lock; the newest
// block and its rate are read together under `audio_sample_lock`, which no
// one holds while a stream starts or stops.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct InputDevice {
    int index = 0;     // position in PortAudio's device list
    std::string name;  // as PortAudio gives it
    bool operator==(const InputDevice&) const = default;
};

// "{index}: {name}", the key by which the control window names a device.
std::string device_label(const InputDevice& device);

// ---- capture state ---------------------------------------------------------

// Loudness of the newest block (RMS, full scale 1.0); 0.0 after a failed block.
extern std::atomic<double> volume;
extern std::mutex audio_sample_lock;
// Guarded by audio_sample_lock. Starts as 2048 zeros at 44100 Hz; the block is
// replaced whole by the callback, the rate by the main thread after a start.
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

// ---- PortAudio -------------------------------------------------------------

// Once, before the device list is built. A failure shows up as an empty
// device list (get_input_devices logs it).
void initialize_portaudio();
// Once, when the program ends (closes any stream still open).
void terminate_portaudio();

// Devices with at least one input channel, in device order; on a failure,
// logs "マイク一覧取得失敗" and returns those found before it.
std::vector<InputDevice> get_input_devices();
// PortAudio's default input device (on Linux ALSA's "default", which the
// sound server routes to the desktop's microphone), or none.
std::optional<int> default_input_device();

// Stops any stream, then opens and starts one on `device_index` (1 channel,
// float32, the device's default rate and high input latency). Reports its own
// failures (log "マイク開始失敗" and an error box); never throws.
void start_microphone(int device_index);
// Stops and closes the stream if there is one; failures are logged as
// "マイク停止エラー". Afterwards audio_stream is null.
void stop_microphone();

// PortAudio's callback: RMS into `volume`, the block into latest_audio_samples.
// No I/O, logging or allocation once its buffers have grown to the block size.
int audio_callback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time_info, PaStreamCallbackFlags status, void* user_data);

// RMS with 32-bit squares, mean and root, no mean removed.
double block_rms(std::span<const float> block);

// ---- microphone list -------------------------------------------------------

// Label -> device index, in device order.
using DeviceMap = std::vector<std::pair<std::string, int>>;

// Built once with the basic tab and never rebuilt.
extern std::vector<InputDevice> input_devices;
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
