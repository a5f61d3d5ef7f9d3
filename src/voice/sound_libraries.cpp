/*
 * Passes the messages of ALSA and JACK to the log through callbacks installed once per process. A
 * thread-local flag, raised while probe_quietly runs its argument, makes the callbacks return
 * early on that thread. The flag is read when a message arrives, so it has no effect on messages
 * raised by other threads.
 */
#include "voice/sound_libraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "logging/log.h"

namespace {

thread_local bool probing = false;

// Called from the libraries' C code, which no exception may cross: a
// message that cannot be logged is lost.
template <class Write>
void log_quietly(Write write) {
    try {
        write();
    } catch (...) {
    }
}

// As ALSA's own handler writes it, so that the text can be looked up.
void alsa_message(const char* file, int line, const char* function, int err, const char* format, ...) {
    if (probing) return;
    // vsnprintf cuts a longer message to 1023 characters and still terminates it.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    log_quietly([&] {
        std::string record = std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                             (function ? function : "") + ") " + text;
        if (err != 0) record += std::string(": ") + snd_strerror(err);
        log_warning(record);
    });
}

void jack_error_message(const char* text) {
    if (!probing) log_quietly([&] { log_warning(std::string("JACK: ") + (text ? text : "")); });
}

void jack_info_message(const char* text) {
    if (!probing) log_quietly([&] { log_info(std::string("JACK: ") + (text ? text : "")); });
}

}  // namespace

void route_sound_library_messages() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        snd_lib_error_set_handler(alsa_message);
        jack_set_error_function(jack_error_message);
        jack_set_info_function(jack_info_message);
    });
}

void probe_quietly(const std::function<void()>& probe) {
    // The destructor lowers the flag even when the probe throws.
    struct Quiet {
        Quiet() { probing = true; }
        ~Quiet() { probing = false; }
    } quiet;
    probe();
}

void unload_unused_alsa_plugins() {
    snd_config_update_free_global();
}
