// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImportBounds.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavik {

struct PackImportOptions {
    std::optional<std::string> folderName; // default: the source's own name
    bool replaceExisting = false;
    ImportBounds bounds;
};

// The folder the application reads the user's own packs from:
// $XDG_DATA_HOME/tavik/SoundPacks; none without a home directory.
std::optional<std::filesystem::path> userSoundPacksFolder();

// Imports a community pack (a folder, or a zip archive of one) as a strict pack under
// userSoundPacksFolder(), logging what it kept, filled in and dropped. The pack is built
// in a hidden folder beside its destination and moved into place only once it loads and
// prepares; on any failure, and on SIGINT, SIGTERM or SIGHUP meanwhile, nothing is left
// behind. Working folders that earlier imports left (killed outright) are removed first.
// Without a home directory nothing is written anywhere. Returns the process exit status:
// 0 when imported, 1 when not, and 128 + the signal's number when a signal interrupted it
// (the caller then ends by that signal).
int importSoundPack(const std::filesystem::path& source, const PackImportOptions& options);

} // namespace tavik
