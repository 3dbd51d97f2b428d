// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImportBounds.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavik {

// Unpacks a zip archive from outside into a folder of plain files and folders, names in
// Unicode's composed form. The archive is refused as a whole when a member would land
// outside the folder (absolute names, ".." components), has a name part longer than 255
// bytes, is a link or a device, is encrypted, or when the member count, the files and
// folders it makes or the unpacked sizes pass the bounds; sizes are counted while
// unpacking, so a header that understates them changes nothing, and every folder counts
// a block of disk. Stops between chunks when the import is interrupted.
class ZipArchiveExtractor {
public:
    // `destination` must exist and be empty. Throws std::runtime_error with the reason;
    // what was unpacked by then stays in `destination` for the caller to remove.
    static void extract(const std::filesystem::path& archive,
                        const std::filesystem::path& destination, const ImportBounds& bounds);

    // The relative path a member name stands for, with "\" read as "/"; none when the
    // name is empty, absolute, holds "..", or is deeper than `maxDepth` components.
    static std::optional<std::filesystem::path> memberPath(const std::string& name, int maxDepth);
};

} // namespace tavik
