#include "voice/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "state/control_vars.h"
#include "tk/tk.h"
#include "voice/sound_libraries.h"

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

// Written by the listing's thread, which may still be out at the end.
std::atomic<bool> portaudio_ready{false};

std::atomic<int> calls_given_up{0};

struct BoundedCall {
    std::mutex lock;
    std::condition_variable finished_signal;
    bool finished = false;
    bool given_up = false;
    std::exception_ptr error;
};

// Watches the running stream; none while no stream was started successfully.
std::optional<DeliveryWatch> delivery_watch;

// The running stream's own thread, which reads its blocks. The stream is
// read rather than called back: a start that waits on the sound server then
// leaves a stream PortAudio can still stop and close (its callback host
// gives up on its own thread after a second and can close neither).
// Detached, so that a stop refused while a call is out leaves it to end by
// itself.
struct StreamReader {
    std::atomic<bool> stop{false};
    std::promise<void> finished;
};
std::shared_ptr<StreamReader> stream_reader;

std::shared_future<void> start_reader(PaStream* stream, const std::shared_ptr<StreamReader>& reader) {
    std::shared_future<void> finished = reader->finished.get_future().share();
    std::thread([stream, reader] {
        read_capture_blocks(stream, CAPTURE_BLOCK_FRAMES, reader->stop);
        reader->finished.set_value();
    }).detach();
    return finished;
}
// Waited for before the stream is stopped: PortAudio's calls on one stream
// do not overlap.
std::shared_future<void> reader_finished;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct PaFailure : TracedError {
    explicit PaFailure(PaError error) : TracedError(Pa_GetErrorText(error)) {}
};

void check(PaError error) {
    if (error != paNoError) throw PaFailure(error);
}

void abort_and_close(PaStream* stream) {
    // Aborted: an input stream has nothing to drain, and through ALSA's
    // pulse plugin a plain stop soon after a start can wait for seconds on
    // the host's first period.
    const PaError stopped = Pa_AbortStream(stream);
    // A stream whose start failed was never running.
    if (stopped != paStreamIsStopped) check(stopped);
    check(Pa_CloseStream(stream));
}

// Once a start that was given up returns: its stream is closed whatever the
// abort said, so that the server keeps no stream of it; no one waits for the
// errors any more, so they are only logged.
void close_given_up_start(PaStream* stream) {
    const auto logged = [](PaError error) {
        if (error != paNoError && error != paStreamIsStopped) log_exception("マイク停止エラー", PaFailure(error));
    };
    logged(Pa_AbortStream(stream));
    logged(Pa_CloseStream(stream));
}

// No stream is heard: the mouth closes and the window reads as silence.
void publish_silence() {
    std::lock_guard lock(audio_sample_lock);
    latest_audio_samples.assign(SILENT_BLOCK, 0.0f);
    volume = 0.0;
}

MicrophoneReporter microphone_reporter;

void report(MicrophoneNews news, std::string why = {}) {
    if (microphone_reporter) microphone_reporter({news, std::move(why)});
}

}  // namespace

std::atomic<double> volume{0.0};
std::mutex audio_sample_lock;
std::vector<float> latest_audio_samples = reserved_block(SILENT_BLOCK);
double latest_audio_samplerate = DEFAULT_SAMPLERATE;
PaStream* audio_stream = nullptr;
std::atomic<std::uint64_t> audio_block_count{0};

std::vector<InputDevice> input_devices;
std::optional<int> default_input;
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
    if (portaudio_ready) return;
    route_sound_library_messages();
    probe_quietly([] { portaudio_ready = Pa_Initialize() == paNoError; });
}

void terminate_portaudio() {
    if (portaudio_ready && portaudio_calls_pending() == 0) Pa_Terminate();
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

namespace {

constexpr int LATE_LIST_POLL_MS = 100;

struct Listing {
    std::mutex lock;
    MicrophoneList list;
};

void await_late_list(std::shared_ptr<Listing> listing, std::function<void(const MicrophoneList&)> late) {
    tk::after(LATE_LIST_POLL_MS, [listing = std::move(listing), late = std::move(late)]() mutable {
        // The listing's thread counts itself out only after its list is
        // written, and a microphone started before that would be refused.
        if (portaudio_calls_pending() > 0) return await_late_list(std::move(listing), std::move(late));
        MicrophoneList list;
        {
            std::lock_guard hold(listing->lock);
            list = listing->list;
        }
        log_info("マイク一覧取得 devices=" + std::to_string(list.devices.size()));
        late(list);
    });
}

}  // namespace

MicrophoneList list_microphones(std::function<void(const MicrophoneList&)> late) {
    auto listing = std::make_shared<Listing>();
    try {
        bounded_portaudio_call([listing] {
            initialize_portaudio();
            MicrophoneList list{get_input_devices(), default_input_device()};
            // No other PortAudio call runs while this one is out.
            unload_unused_alsa_plugins();
            std::lock_guard hold(listing->lock);
            listing->list = std::move(list);
        });
    } catch (const SoundServerSilent& error) {
        log_exception("マイク一覧取得失敗", error);
        await_late_list(listing, std::move(late));
        throw;
    }
    std::lock_guard hold(listing->lock);
    return listing->list;
}

void bounded_portaudio_call(std::function<void()> work, std::function<void()> late, std::chrono::milliseconds limit) {
    if (calls_given_up > 0) throw SoundServerSilent("the sound server has not answered an earlier call yet");
    auto call = std::make_shared<BoundedCall>();
    std::thread([call, work = std::move(work), late = std::move(late)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        bool given_up = false;
        {
            std::lock_guard hold(call->lock);
            call->finished = true;
            // Moved, and taken out by the caller: the exception has one
            // owner at a time and is freed by the caller, never here (its
            // reference count lives in the C++ runtime, out of the
            // sanitizer's sight).
            call->error = std::move(error);
            given_up = call->given_up;
        }
        call->finished_signal.notify_one();
        if (!given_up) return;
        try {
            if (late) late();
        } catch (...) {
            // No one waits for it any more; the caller has reported the call.
        }
        --calls_given_up;
    }).detach();
    std::unique_lock hold(call->lock);
    if (!call->finished_signal.wait_for(hold, limit, [&] { return call->finished; })) {
        call->given_up = true;
        ++calls_given_up;
        throw SoundServerSilent("the sound server did not answer within " + std::to_string(limit.count()) + " ms");
    }
    const std::exception_ptr error = std::move(call->error);
    hold.unlock();
    if (error) std::rethrow_exception(error);
}

int portaudio_calls_pending() {
    return calls_given_up;
}

MicrophoneReporter set_microphone_reporter(MicrophoneReporter reporter) {
    return std::exchange(microphone_reporter, std::move(reporter));
}

void stop_microphone() {
    if (audio_stream) {
        try {
            if (stream_reader) stream_reader->stop = true;
            bounded_portaudio_call([stream = audio_stream, finished = reader_finished] {
                if (finished.valid()) finished.wait();
                abort_and_close(stream);
            });
        } catch (const std::exception& error) {
            log_exception("マイク停止エラー", error);
        }
        publish_silence();
    }
    audio_stream = nullptr;
    stream_reader.reset();
    reader_finished = {};
    delivery_watch.reset();
}

void read_capture_blocks(PaStream* stream, unsigned long frames, const std::atomic<bool>& stop) {
    std::vector<float> block(frames);
    while (!stop) {
        const PaError read = Pa_ReadStream(stream, block.data(), frames);
        // A block that comes after the stop was asked for is never heard.
        if (stop || (read != paNoError && read != paInputOverflowed)) return;
        audio_callback(block.data(), nullptr, frames, nullptr, 0, nullptr);
    }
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
    check(Pa_OpenStream(&stream, &input, nullptr, info->defaultSampleRate, frames, paNoFlag, nullptr, nullptr));
    return stream;
}

void start_microphone(int device_index) {
    stop_microphone();
    try {
        // Written by the open's thread, read here only once the open has
        // returned in time; a late one is closed, never started.
        auto opened = std::make_shared<PaStream*>(nullptr);
        bounded_portaudio_call([opened, device_index] { *opened = open_capture_stream(device_index); },
                               [opened] {
                                   if (*opened) Pa_CloseStream(*opened);
                               });
        PaStream* stream = *opened;
        audio_stream = stream;
        recent_samples.clear();
        try {
            bounded_portaudio_call([stream] { check(Pa_StartStream(stream)); },
                                   [stream] { close_given_up_start(stream); });
        } catch (const SoundServerSilent&) {
            // Its late close owns the stream now.
            audio_stream = nullptr;
            throw;
        }
        delivery_watch = DeliveryWatch{.blocks = audio_block_count, .last_block = steady_seconds()};
        const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream);
        const double rate = stream_info ? stream_info->sampleRate : DEFAULT_SAMPLERATE;
        {
            std::lock_guard lock(audio_sample_lock);
            latest_audio_samplerate = rate;
        }
        stream_reader = std::make_shared<StreamReader>();
        reader_finished = start_reader(stream, stream_reader);
        report(MicrophoneNews::started);
        log_info("マイク開始 device=" + std::to_string(device_index));
    } catch (const std::exception& error) {
        log_exception("マイク開始失敗", error);
        report(MicrophoneNews::failed, error.what());
    }
}

bool microphone_is_lost() {
    return delivery_watch && delivery_watch->lost;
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
    const bool active =
        reader_finished.valid() && reader_finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    const bool was_lost = delivery_watch->lost;
    if (microphone_lost(*delivery_watch, audio_block_count, active, steady_seconds())) {
        publish_silence();
        report(MicrophoneNews::lost);
        log_warning("マイク入力が途絶えました");
    } else if (was_lost && !delivery_watch->lost) {
        report(MicrophoneNews::back);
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
