// Runs a fuzz target on each input given, a file or every file of a folder,
// in name order, each in a process of its own so that one crash names its
// input and the rest still run; prints the time each took. Used by ctest on
// the stored corpus and by scripts/fuzz.sh on the slowest inputs of a run.
// Fails when any input crashes the target.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The child's status as a word: "" when it ended well.
std::string failure(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "" : "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "stopped";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::is_directory(argv[i])) {
            inputs.emplace_back(argv[i]);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    // The first refusal loads what stack traces need, once for every child.
    LLVMFuzzerTestOneInput(nullptr, 0);
    int failed = 0;
    for (const auto& input : inputs) {
        const std::string bytes = read_text(input);
        std::fflush(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            std::_Exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            std::perror("fork");
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        const std::string why = failure(status);
        std::printf("%10.1f ms  %8zu bytes  %s%s\n", took.count(), bytes.size(), input.c_str(),
                    why.empty() ? "" : ("  FAILED: " + why).c_str());
        failed += !why.empty();
    }
    if (failed) std::printf("%d of %zu inputs failed\n", failed, inputs.size());
    return failed ? 1 : 0;
}
