// What the fuzz targets share. The readers they drive take a path, so each
// input is written to one file in a private folder under the temporary
// folder, made on the first input and removed when the process exits; a
// crash leaves it behind with the input in it.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// A broken promise of the reader under test: reported, then a crash, which
// libFuzzer keeps as a reproduction and the corpus replay fails on.
inline void fuzz_require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
    std::abort();
}

inline const std::string& fuzz_input_file(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        static std::string folder = (std::filesystem::temp_directory_path() / "tv_fuzz_XXXXXX").string();
        fuzz_require(mkdtemp(folder.data()) != nullptr, "a private temporary folder can be made");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return folder + "/input";
    }();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    fuzz_require(out.good(), "the input can be written to its file");
    return path;
}
