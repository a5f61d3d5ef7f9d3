// A fresh folder for a test's files, and whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// {"deep": [[[ ... ]]]} with `levels` lists, as a crafted file holds it.
inline std::string deeply_nested(std::size_t levels) {
    return "{\"deep\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// {"k00000":0,"k00001":0, ... } with `keys` distinct keys, 11 bytes each.
inline std::string wide_object(std::size_t keys) {
    std::string text = "{";
    char member[32];
    for (std::size_t i = 0; i < keys; ++i) {
        std::snprintf(member, sizeof member, "%s\"k%05zu\":0", i ? "," : "", i);
        text += member;
    }
    return text + "}";
}

// [[[...]], ...]: `chains` lists each nested `levels` deep, small as read
// and some chains * levels^2 * 2 bytes once written indented.
inline std::string unfolding_lists(std::size_t chains, std::size_t levels) {
    const std::string chain = std::string(levels, '[') + std::string(levels, ']');
    std::string text = "[" + chain;
    for (std::size_t i = 1; i < chains; ++i) text += "," + chain;
    return text + "]";
}

// {} and blanks: a valid object one byte longer than a JSON file may be.
inline std::string json_beyond_bound() { return "{}" + std::string((8u << 20) - 1, ' '); }

// Under the system temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tv_test_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
