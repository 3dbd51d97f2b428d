// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace tavik {

// Loads the pack folder at `directory` through the application's own loader, logging
// the loader's lines and a short summary. Returns the process exit status: 0 when the
// pack loads, 1 when it does not.
int checkSoundPack(const std::filesystem::path& directory);

} // namespace tavik
