// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

namespace tavik {

// Finds the application's resource directory: <directory of the executable>/../share/tavik.
// The build tree mirrors the installed tree, so this works from both.
class ResourceLocator {
public:
    // The resource directory, or none when it does not exist.
    static std::optional<std::filesystem::path> directory();

    // A helper program installed with the running one: `relativePath` from the directory
    // of the executable, normalised.
    static std::filesystem::path helperProgram(const char* relativePath);

    // The configuration an administrator may change (the usage-events settings):
    // <prefix>/etc/tavik, <prefix> being the directory above the executable's, and
    // /etc/tavik for the /usr prefix, as GNU installs do. The build tree has its own.
    // None when the directory does not exist.
    static std::optional<std::filesystem::path> configurationDirectory();
    static std::filesystem::path configurationDirectoryFor(const std::filesystem::path& prefix);

    // Replaces the answer of directory() until clearOverride(). Tests point this at
    // fixtures; an empty path stands for "no resource directory".
    static void setOverride(std::filesystem::path directory);
    static void clearOverride();
};

} // namespace tavik
