// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/KeyDefinition.h"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

struct SoundPackOptions {
    double recommendedVolume = 1.0;
    // Carried in the model only: playback never reads it (see KeystrokeVariation).
    bool randomPitch = false;

    bool operator==(const SoundPackOptions&) const = default;
};

// A "defines" member named "<code>-up" is the release sound of key <code>: read with the
// same rules as a press definition and prepared under that same name.
inline constexpr std::string_view kReleaseKeySuffix = "-up";

// True for a release member such as "30-up"; false for "-up" alone.
inline bool isReleaseKey(std::string_view key) {
    return key.size() > kReleaseKeySuffix.size() && key.ends_with(kReleaseKeySuffix);
}

// The decoded "config.json" of a sound pack. The application only reads such documents;
// toJson() exists for tools that write them.
struct SoundPackConfig {
    std::string id;
    std::string name;
    std::optional<std::string> author;
    std::optional<std::string> audioFile;
    std::optional<std::string> configVersion;
    std::optional<std::string> createdAt;
    std::string keyDefineType;
    std::optional<std::string> icon;
    SoundPackOptions options;
    std::optional<std::vector<std::string>> tags;
    std::map<std::string, KeyDefinition> definitions;

    // Both throw DecodingError when the document breaks a rule (or, for decode(), is not
    // JSON at all).
    static SoundPackConfig decode(std::string_view document);
    static SoundPackConfig fromJson(const nlohmann::json& document);
    nlohmann::json toJson() const;

    bool operator==(const SoundPackConfig&) const = default;
};

} // namespace tavik
