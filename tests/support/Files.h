// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tavik::test {

// The whole file, or an empty text when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Writes `contents` to `path`, creating the folders above it.
inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// How many descriptors a process holds open: "self" is this one, else a process id.
inline std::ptrdiff_t openDescriptors(const std::string& process = "self") {
    std::error_code error;
    return std::distance(
        std::filesystem::directory_iterator(std::filesystem::path("/proc") / process / "fd", error),
        std::filesystem::directory_iterator());
}

} // namespace tavik::test
