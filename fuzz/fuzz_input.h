// What the fuzz targets share. The readers they drive take a path, so each
// input is written to one file, made in a private folder under the
// temporary folder whose name and folder are removed at once: the file is
// reached as /proc/self/fd/N and nothing is left behind, however the
// process ends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// A broken promise of the reader under test: reported, then a crash, which
// libFuzzer keeps as a reproduction and the corpus replay fails on.
inline void fuzz_require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
    std::abort();
}

inline const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size) {
    static const int fd = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "tv_fuzz_XXXXXX").string();
        fuzz_require(mkdtemp(folder.data()) != nullptr, "a private temporary folder can be made");
        const std::string file = folder + "/input";
        const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
        fuzz_require(made >= 0, "the input's file can be made");
        return made;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    bool written = ::ftruncate(fd, 0) == 0;
    for (std::size_t at = 0; written && at < size;) {
        const ssize_t count = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
        written = count > 0;
        at += written ? static_cast<std::size_t>(count) : 0;
    }
    fuzz_require(written, "the input can be written to its file");
    return path;
}
