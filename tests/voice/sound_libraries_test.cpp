// What ALSA and JACK print once routed: real failures to the log, the
// probing's reports of absent devices nowhere, and nothing on standard error.
#include "voice/sound_libraries.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logging/log.h"
#include "support/files.h"
#include "support/test_log.h"

namespace {

namespace fs = std::filesystem;

// An ALSA device that no configuration names.
void open_unknown_alsa_device() {
    snd_pcm_t* pcm = nullptr;
    ASSERT_LT(snd_pcm_open(&pcm, "talvenor_no_such_device", SND_PCM_STREAM_CAPTURE, 0), 0);
}

// A JACK client without a server to connect to.
void open_jack_client_without_a_server() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("talvenor_test", JackNoStartServer, &status);
    ASSERT_EQ(client, nullptr);
}

// What `make_noise` writes to standard error.
std::string standard_error_of(const std::function<void()>& make_noise, const fs::path& capture) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    std::FILE* file = std::fopen(capture.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    make_noise();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(file);
    return read_text(capture);
}

TEST(SoundLibraryMessages, GoToTheLogOutsideProbingAndNowhereInsideIt) {
    const TempFolder folder;
    const fs::path logs = test_log_folder();
    route_sound_library_messages();

    struct Case {
        const char* what;
        std::function<void()> make_noise;
        std::vector<std::string> logged;  // parts of the records; none while probing
    };
    const Case cases[] = {
        {"ALSA", open_unknown_alsa_device,
         {"| WARNING | ALSA lib pcm.c:", ":(snd_pcm_open_noupdate) Unknown PCM talvenor_no_such_device\n"}},
        {"JACK", open_jack_client_without_a_server, {"| WARNING | JACK: "}},
    };
    for (const Case& c : cases) {
        for (const bool probing : {false, true}) {
            const std::size_t before = read_text(logs / "Talvenor.log").size();
            const std::string printed = standard_error_of(
                [&] { probing ? probe_quietly(c.make_noise) : c.make_noise(); }, folder.path() / "stderr");
            const std::string logged = read_text(logs / "Talvenor.log").substr(before);
            EXPECT_EQ(printed, "") << c.what << (probing ? " probing" : "");
            if (probing) {
                EXPECT_EQ(logged, "") << c.what;
                continue;
            }
            for (const std::string& part : c.logged)
                EXPECT_NE(logged.find(part), std::string::npos) << c.what << ": " << part << "\n" << logged;
        }
    }
}

}  // namespace
