// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavik {

// The key=value lines of one [group] of a desktop-entry style file (desktop entries,
// .flatpak-info). Later duplicates of a key are ignored, as the format asks. Returns an
// empty map when the file cannot be read or is larger than any such file should be.
std::unordered_map<std::string, std::string> readKeyFileGroup(const std::filesystem::path& path,
                                                              std::string_view group);

} // namespace tavik
