// The shared libraries a process has mapped, as /proc/<pid>/maps lists them.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

// The paths of the files ending in ".so" or with ".so." in their name
// (versioned libraries), each once.
inline std::set<std::string> mapped_libraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        const std::string name = file.substr(file.rfind('/') + 1);
        if (name.find(".so.") != std::string::npos || name.ends_with(".so")) libraries.insert(file);
    }
    return libraries;
}

// Those of `libraries` whose file name holds any of `parts`.
inline std::set<std::string> libraries_named(const std::set<std::string>& libraries,
                                             std::initializer_list<std::string> parts) {
    std::set<std::string> found;
    for (const std::string& library : libraries)
        for (const std::string& part : parts)
            if (library.substr(library.rfind('/') + 1).find(part) != std::string::npos) found.insert(library);
    return found;
}
