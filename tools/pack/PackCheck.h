// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavik {

// Loads the pack folder at `directory` through the application's own loader, logging
// the loader's lines and a short summary. Returns the process exit status: 0 when the
// pack loads, 1 when it does not.
int checkSoundPack(const std::filesystem::path& directory);

// Loads the pack in `directory` under `identifier` and prepares it as the application
// does, logging as checkSoundPack() does. Returns the number of prepared key sounds, or
// none when the pack does not load or prepare.
std::optional<std::size_t> loadAndPrepareSoundPack(const std::filesystem::path& directory,
                                                   const std::string& identifier);

} // namespace tavik
