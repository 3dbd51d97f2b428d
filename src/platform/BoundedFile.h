// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavik {

// Files that come from outside (preferences, sound packs) are opened without blocking,
// so that a FIFO or a device in a file's place cannot hang the caller, and are accepted
// only when they are regular files; whole reads are bounded in size.
class BoundedFile {
public:
    enum class Problem {
        missing,    // nothing at the path
        unreadable, // cannot be opened or read (permissions, a directory, I/O error)
        notRegular, // a FIFO, a device or a socket
        tooLarge,   // larger than the caller's bound
    };
    struct Failure {
        Problem problem;
        std::string reason; // for a log line: "not a regular file", "Permission denied"
    };

    // A read-only descriptor for the regular file at `path`, or none with `failure` set.
    static FileDescriptor open(const std::filesystem::path& path, Failure& failure);
    // The whole file when it is a regular file of at most `maxBytes` bytes.
    static std::optional<std::string> read(const std::filesystem::path& path,
                                           std::uint64_t maxBytes, Failure& failure);
};

} // namespace tavik
