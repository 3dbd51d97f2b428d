// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StagingFolder.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <system_error>

namespace tavik {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPrefix = ".tavik-import-";

FileDescriptor openFolder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
} // namespace

StagingFolder::StagingFolder(const fs::path& parent) {
    // Locked before anything goes in. Another process's removeStale() may take the new,
    // still empty folder for a leftover in the moment between; then the next name is tried.
    std::error_code error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = (parent / (std::string(kPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw fs::filesystem_error("cannot create a working folder", parent,
                                       std::error_code(errno, std::generic_category()));
        path_ = pattern;
        lock_ = openFolder(path_);
        if (lock_ && ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0)
            return;
        error = std::error_code(errno, std::generic_category());
        lock_.reset();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    throw fs::filesystem_error("cannot lock a working folder", parent, error);
}

StagingFolder::~StagingFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
}

int StagingFolder::removeStale(const fs::path& parent) {
    int removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        const fs::path& path = entry.path();
        if (!path.filename().string().starts_with(kPrefix))
            continue;
        const FileDescriptor folder = openFolder(path);
        // A folder whose lock is held belongs to an import that is still running.
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        std::error_code failure;
        fs::remove_all(path, failure);
        if (failure) {
            logLine("⚠️ Cannot remove the stale import folder " + logText(path.string()) +
                    ": " + logText(failure.message()));
            continue;
        }
        logLine("🧹 Removed the stale import folder " + logText(path.string()));
        ++removed;
    }
    return removed;
}

} // namespace tavik
