// harness_run [--openbox] [--pulse] [--screen WxH] -- cmd args...
// Runs one command inside a harness (private X server, optional window
// manager and PulseAudio) with the harness's environment, then stops it.
// Exits with the command's status.
#include "harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {
volatile sig_atomic_t child_pid = 0;

void forward(int sig) {
    if (child_pid > 0) kill(child_pid, sig);
}
}  // namespace

int main(int argc, char** argv) {
    harness::Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--openbox") == 0) {
            options.openbox = true;
        } else if (std::strcmp(argv[i], "--pulse") == 0) {
            options.pulse = true;
        } else if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &options.width, &options.height) == 2) {
            ++i;
        } else {
            std::fprintf(stderr, "harness_run: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: harness_run [--openbox] [--pulse] [--screen WxH] -- cmd args...\n");
        return 2;
    }
    char** command = argv + i + 1;
    try {
        harness::Harness h(options);
        // The command keeps this terminal's standard streams.
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            execvp(command[0], command);
            std::perror(command[0]);
            _exit(127);
        }
        child_pid = pid;
        struct sigaction sa {};
        sa.sa_handler = forward;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "harness_run: %s\n", e.what());
        return 1;
    }
}
