// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ResourceLocator.h"

#include <mutex>
#include <system_error>

namespace tavik {
namespace {
std::mutex overrideMutex;
// Set by setOverride, cleared by clearOverride, read by directory(), always under overrideMutex;
// an empty path means "no resource directory".
std::optional<std::filesystem::path> overridePath;

// Follows /proc/self/exe, so /opt/x/bin/tavik gives /opt/x/share/tavik; none when the link cannot
// be read or that directory does not exist.
std::optional<std::filesystem::path> executableRelativeDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    auto candidate = executable.parent_path().parent_path() / "share" / "tavik";
    if (!std::filesystem::is_directory(candidate, error))
        return std::nullopt;
    return candidate;
}
} // namespace

std::filesystem::path ResourceLocator::helperProgram(const char* relativePath) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read leaves the executable path empty, so the result is then relativePath
    // normalised on its own.
    return (executable.parent_path() / relativePath).lexically_normal();
}

std::filesystem::path
ResourceLocator::configurationDirectoryFor(const std::filesystem::path& prefix) {
    const auto normal = prefix.lexically_normal();
    // Normalising keeps a trailing separator, so "/usr/" has to be compared too; /usr/local gives
    // /usr/local/etc/tavik.
    if (normal == "/usr" || normal == "/usr/")
        return "/etc/tavik";
    return normal / "etc" / "tavik";
}

std::optional<std::filesystem::path> ResourceLocator::configurationDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    auto candidate = configurationDirectoryFor(executable.parent_path().parent_path());
    if (!std::filesystem::is_directory(candidate, error))
        return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> ResourceLocator::directory() {
    {
        std::lock_guard lock(overrideMutex);
        // The override is looked up on every call, and the lock is released before the fallback is
        // computed.
        if (overridePath) {
            if (overridePath->empty())
                return std::nullopt;
            return overridePath;
        }
    }
    // Computed once, on the first call without an override; later changes on disk are not seen.
    static const auto resolved = executableRelativeDirectory();
    return resolved;
}

void ResourceLocator::setOverride(std::filesystem::path directory) {
    std::lock_guard lock(overrideMutex);
    overridePath = std::move(directory);
}

void ResourceLocator::clearOverride() {
    std::lock_guard lock(overrideMutex);
    // From here on directory() answers with the executable-relative directory again.
    overridePath.reset();
}

} // namespace tavik
