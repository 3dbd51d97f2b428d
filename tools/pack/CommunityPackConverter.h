// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPackConfig.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavik {

// What turning a community document into a strict one kept, filled in and dropped.
struct CommunityPackReport {
    std::size_t nullDefinitions = 0;
    std::size_t releaseSounds = 0;       // "<code>-up" members kept
    std::size_t unusableDefinitions = 0; // not readable, or of the other layout
    std::vector<std::string> missingFiles;
    std::vector<std::string> droppedMembers; // top-level members in document order
    std::vector<std::string> filledIn;       // "id", "name" taken from the folder
    std::string pattern;                     // the "sound" pattern of a per-file pack
    std::size_t patternKeys = 0;             // keys given a file by the pattern
    std::size_t patternFiles = 0;            // files the pattern matched

    bool operator==(const CommunityPackReport&) const = default;
};

struct CommunityPackConversion {
    SoundPackConfig config;
    CommunityPackReport report;
};

// Reads a pack document of the wider community family, which the application's loader
// refuses for good reasons (nulls, missing "id", a file-name pattern),
// and writes the strict document the loader accepts. Decides nothing about the disk
// itself: `isPackFile` answers whether a relative name is a regular file inside the pack.
class CommunityPackConverter {
public:
    using FileCheck = std::function<bool(const std::string& relativeName)>;

    // Throws std::runtime_error when no usable pack can come out of the document.
    static CommunityPackConversion convert(const nlohmann::json& document,
                                           const std::string& folderName,
                                           const FileCheck& isPackFile);

    // The file names a "sound" pattern stands for: one `{a-b}` range of decimal numbers
    // expanded in ascending order, or the name itself when it has no range. Throws
    // std::runtime_error for a malformed or oversized range.
    static std::vector<std::string> expandPattern(const std::string& pattern);

    // The file a key without its own entry gets: the same for the same key every time.
    static const std::string& fileForKey(const std::string& keyIdentifier,
                                         const std::vector<std::string>& files);
};

} // namespace tavik
