// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPackConfig.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tavik {

// One loaded pack, identified everywhere by the name of its folder.
struct SoundPack {
    SoundPackConfig config;
    std::filesystem::path directoryPath;
    std::string filesystemID;
    std::optional<std::filesystem::path> audioFileURL;          // single-file packs
    std::map<std::string, std::filesystem::path> audioFilesMap; // per-file packs

    // The label inside the pack's category group, and the group itself; fixed for the
    // built-in packs, the document's name and "Others" for any other pack.
    std::string shortDisplayName() const;
    std::string category() const;

    bool operator==(const SoundPack&) const = default;
};

// Category order used wherever packs are listed by group.
inline constexpr const char* kSoundPackCategoryOrder[] = {"CherryMX",     "Everglide", "Gateron",
                                                          "Banana Split", "NovelKeys", "Others"};

} // namespace tavik
