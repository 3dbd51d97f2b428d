// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileDescriptor.h"

#include <filesystem>

namespace tavik {

// A hidden folder ".tavik-import-XXXXXX" in which a pack is built beside its destination,
// so that the application never lists a half-built pack. The folder is locked (flock) for
// as long as it is in use, by this process or any other, and removed when it goes out of
// scope; one whose process died (killed, or the machine went down) is stale, and
// removeStale() clears it away without touching those still in use.
class StagingFolder {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    explicit StagingFolder(const std::filesystem::path& parent);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes every unlocked staging folder directly inside `parent`; returns how many.
    // Never throws: a folder that cannot be examined or removed is left alone.
    static int removeStale(const std::filesystem::path& parent);

private:
    std::filesystem::path path_;
    FileDescriptor lock_;
};

} // namespace tavik
