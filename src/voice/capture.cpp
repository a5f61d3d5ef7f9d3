#include "voice/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "logging/log.h"
#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

constexpr std::size_t SILENT_BLOCK = 2048;
constexpr double DEFAULT_SAMPLERATE = 44100.0;
// Room for the blocks a host delivers, so the callback does not allocate.
constexpr std::size_t BLOCK_CAPACITY = 16384;
static_assert(ANALYSIS_FRAMES <= BLOCK_CAPACITY);

std::vector<float> reserved_block(std::size_t zeros) {
    std::vector<float> block;
    block.reserve(BLOCK_CAPACITY);
    block.assign(zeros, 0.0f);
    return block;
}

// The callback's side of the swap: the next block is written here, then
// traded for latest_audio_samples under the lock. Touched only by the
// callback, and by no one while no stream runs.
std::vector<float> spare_block = reserved_block(0);
// The newest ANALYSIS_FRAMES samples so far, the callback's own; emptied
// before a stream starts, so no window spans two streams.
std::vector<float> recent_samples = reserved_block(0);

bool portaudio_ready = false;
// A stop that never returned is still inside PortAudio: terminating it then
// would wait on the same server.
bool stop_abandoned = false;

// Watches the running stream; none while no stream was started successfully.
std::optional<DeliveryWatch> delivery_watch;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct PaFailure : TracedError {
    explicit PaFailure(PaError error) : TracedError(Pa_GetErrorText(error)) {}
};

void check(PaError error) {
    if (error != paNoError) throw PaFailure(error);
}

const char* const MIC_ERROR_TEXT =
    "選択したマイクを使用できません。\n\n"
    "・正しいマイクを選んでいるか\n"
    "・Windowsでマイクを許可しているか\n"
    "・別のアプリがマイクを使用していないか\n"
    "を確認してください。\n\n"
    "詳細: ";

}  // namespace

std::atomic<double> volume{0.0};
std::mutex audio_sample_lock;
std::vector<float> latest_audio_samples = reserved_block(SILENT_BLOCK);
double latest_audio_samplerate = DEFAULT_SAMPLERATE;
PaStream* audio_stream = nullptr;
std::atomic<std::uint64_t> audio_block_count{0};

std::vector<InputDevice> input_devices;
DeviceMap device_map;
std::vector<std::string> mic_names;

std::string device_label(const InputDevice& device) {
    return std::to_string(device.index) + ": " + device.name;
}

AudioBlock copy_latest_audio() {
    std::lock_guard lock(audio_sample_lock);
    return AudioBlock{latest_audio_samples, latest_audio_samplerate};
}

void initialize_portaudio() {
    portaudio_ready = Pa_Initialize() == paNoError;
}

void terminate_portaudio() {
    if (portaudio_ready && !stop_abandoned) Pa_Terminate();
    portaudio_ready = false;
}

std::vector<InputDevice> get_input_devices() {
    std::vector<InputDevice> devices;
    try {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        if (count < 0) throw PaFailure(count);
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info) throw TracedError("no information for device " + std::to_string(i));
            if (info->maxInputChannels > 0) devices.push_back({i, info->name ? info->name : ""});
        }
    } catch (const std::exception& error) {
        log_exception("マイク一覧取得失敗", error);
    }
    return devices;
}

std::optional<int> default_input_device() {
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device < 0) return std::nullopt;
    return device;
}

void stop_microphone() {
    if (audio_stream) {
        try {
            // On its own thread, so that a frozen sound server cannot hold
            // the caller (the close handler) for good.
            auto stop = std::make_shared<std::packaged_task<void()>>([stream = audio_stream] {
                // Aborted: an input stream has nothing to drain, and through
                // ALSA's pulse plugin a plain stop soon after a start can wait
                // for seconds on the host's first period.
                const PaError stopped = Pa_AbortStream(stream);
                // A stream whose start failed was never running.
                if (stopped != paStreamIsStopped) check(stopped);
                check(Pa_CloseStream(stream));
            });
            std::future<void> done = stop->get_future();
            std::thread([stop] { (*stop)(); }).detach();
            if (done.wait_for(std::chrono::milliseconds(MICROPHONE_STOP_LIMIT_MS)) == std::future_status::timeout) {
                stop_abandoned = true;
                throw TracedError("the sound server did not answer within " +
                                  std::to_string(MICROPHONE_STOP_LIMIT_MS) + " ms");
            }
            done.get();
        } catch (const std::exception& error) {
            log_exception("マイク停止エラー", error);
        }
    }
    audio_stream = nullptr;
    delivery_watch.reset();
}

PaStream* open_capture_stream(int device_index, unsigned long frames) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device_index);
    if (!info) throw PaFailure(paInvalidDevice);
    PaStreamParameters input{};
    input.device = device_index;
    input.channelCount = 1;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info->defaultHighInputLatency;
    input.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    check(Pa_OpenStream(&stream, &input, nullptr, info->defaultSampleRate, frames, paNoFlag, audio_callback,
                        nullptr));
    return stream;
}

void start_microphone(int device_index) {
    stop_microphone();
    try {
        PaStream* stream = open_capture_stream(device_index);
        audio_stream = stream;
        recent_samples.clear();
        check(Pa_StartStream(stream));
        delivery_watch = DeliveryWatch{.blocks = audio_block_count, .last_block = steady_seconds()};
        const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream);
        const double rate = stream_info ? stream_info->sampleRate : DEFAULT_SAMPLERATE;
        {
            std::lock_guard lock(audio_sample_lock);
            latest_audio_samplerate = rate;
        }
        status_var.set("マイク接続OK");
        log_info("マイク開始 device=" + std::to_string(device_index));
    } catch (const std::exception& error) {
        log_exception("マイク開始失敗", error);
        tk::show_error("マイクを使用できません", MIC_ERROR_TEXT + std::string(error.what()));
    }
}

bool microphone_lost(DeliveryWatch& watch, std::uint64_t blocks, bool stream_active, double now) {
    if (blocks != watch.blocks) {
        watch = DeliveryWatch{.blocks = blocks, .last_block = now, .delivered = true};
        return false;
    }
    if (watch.lost) return false;
    watch.lost = !stream_active || (watch.delivered && now - watch.last_block >= MICROPHONE_SILENT_LIMIT);
    return watch.lost;
}

void watch_microphone() {
    if (!audio_stream || !delivery_watch) return;
    // Reads a flag: it does not wait on the sound server.
    const bool active = Pa_IsStreamActive(audio_stream) == 1;
    if (microphone_lost(*delivery_watch, audio_block_count, active, steady_seconds())) {
        volume = 0.0;
        log_warning("マイク入力が途絶えました");
    }
}

double block_rms(std::span<const float> block) {
    double sum = 0.0;
    for (float v : block) sum += v * v;  // each square a 32-bit float
    const float mean = static_cast<float>(sum / static_cast<double>(block.size()));
    return std::sqrt(mean);
}

int audio_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void*) {
    try {
        if (!input || frames == 0) {
            volume = 0.0;
            return paContinue;
        }
        const auto* samples = static_cast<const float*>(input);
        const double rms = block_rms({samples, frames});
        // Some ALSA devices hand over non-finite samples: a failed block, so
        // that nothing non-finite reaches the meter or a measured bound.
        if (!std::isfinite(rms)) {
            volume = 0.0;
            return paContinue;
        }
        const std::size_t taken = std::min<std::size_t>(frames, ANALYSIS_FRAMES);
        const std::size_t kept = std::min(ANALYSIS_FRAMES - taken, recent_samples.size());
        spare_block.assign(recent_samples.end() - static_cast<std::ptrdiff_t>(kept), recent_samples.end());
        spare_block.insert(spare_block.end(), samples + (frames - taken), samples + frames);
        recent_samples.assign(spare_block.begin(), spare_block.end());
        {
            // Published together, so that a reader holding the lock sees a
            // block with its own loudness.
            std::lock_guard lock(audio_sample_lock);
            latest_audio_samples.swap(spare_block);
            volume = rms;
        }
        audio_block_count.fetch_add(1, std::memory_order_release);
    } catch (...) {
        volume = 0.0;
    }
    return paContinue;
}

DeviceMap make_device_map(const std::vector<InputDevice>& devices) {
    DeviceMap map;
    for (const InputDevice& device : devices) map.emplace_back(device_label(device), device.index);
    return map;
}

std::optional<int> device_index_of(const DeviceMap& map, std::string_view label) {
    for (const auto& [key, index] : map)
        if (key == label) return index;
    return std::nullopt;
}

std::optional<std::string> label_for_stored_device(const DeviceMap& map, const nlohmann::ordered_json& stored) {
    if (!stored.is_number()) return std::nullopt;
    const double wanted = stored.get<double>();
    for (const auto& [label, index] : map)
        if (static_cast<double>(index) == wanted) return label;
    return std::nullopt;
}

void change_mic() {
    if (const auto index = device_index_of(device_map, mic_var.get())) start_microphone(*index);
}
