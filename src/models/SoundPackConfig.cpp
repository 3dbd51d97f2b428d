// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/SoundPackConfig.h"

#include "models/DecodingError.h"
#include "models/JsonDepth.h"

#include <nlohmann/json.hpp>

namespace tavik {
namespace {
using nlohmann::json;

// A pack document nests three levels; far more is no pack document.
constexpr std::size_t kMaxDepth = 32;

std::string requiredText(const json& document, const char* key) {
    const auto it = document.find(key);
    if (it == document.end() || it->is_null())
        throw DecodingError(std::string("Missing required key \"") + key + "\"");
    if (!it->is_string())
        throw DecodingError(std::string("Expected a text for key \"") + key + "\" but found " +
                            it->type_name());
    return it->get<std::string>();
}

std::optional<std::string> optionalText(const json& document, const char* key) {
    const auto it = document.find(key);
    if (it == document.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw DecodingError(std::string("Expected a text for key \"") + key + "\" but found " +
                            it->type_name());
    return it->get<std::string>();
}

// Both members fall back together: any problem inside "options" yields the defaults.
SoundPackOptions readOptions(const json& document) {
    const auto it = document.find("options");
    if (it == document.end() || !it->is_object())
        return {};
    const auto volume = it->find("recommended_volume");
    const auto pitch = it->find("random_pitch");
    if (volume == it->end() || !volume->is_number() || pitch == it->end() || !pitch->is_boolean())
        return {};
    return {volume->get<double>(), pitch->get<bool>()};
}

std::optional<std::vector<std::string>> readTags(const json& document) {
    const auto it = document.find("tags");
    if (it == document.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        throw DecodingError("Expected an array of texts for key \"tags\"");
    std::vector<std::string> tags;
    for (const auto& tag : *it) {
        if (!tag.is_string())
            throw DecodingError("Expected an array of texts for key \"tags\"");
        tags.push_back(tag.get<std::string>());
    }
    return tags;
}

std::map<std::string, KeyDefinition> readDefinitions(const json& document) {
    const auto it = document.find("defines");
    if (it == document.end() || !it->is_object())
        throw DecodingError("Expected an object for key \"defines\"");
    std::map<std::string, KeyDefinition> definitions;
    for (const auto& [key, value] : it->items())
        definitions.emplace(key, KeyDefinition::fromJson(value));
    return definitions;
}
} // namespace

SoundPackConfig SoundPackConfig::decode(std::string_view document) {
    return decode(document, nullptr, nullptr);
}

SoundPackConfig SoundPackConfig::decode(std::string_view document, KeyFilter keep,
                                        std::size_t* ignored) {
    if (!JsonDepth::within(document, kMaxDepth))
        throw DecodingError("The data is nested more than " + std::to_string(kMaxDepth) +
                            " levels deep");
    // The definitions are the members of the top-level member "defines": the keys at
    // depth 2 while that member is read.
    bool inDefines = false;
    std::size_t skipped = 0;
    const json::parser_callback_t filter = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event != json::parse_event_t::key)
            return true;
        if (depth == 1)
            inDefines = parsed == "defines";
        else if (depth == 2 && inDefines && !keep(parsed.get_ref<const std::string&>())) {
            ++skipped;
            return false;
        }
        return true;
    };
    json parsed;
    try {
        parsed = keep ? json::parse(document, filter) : json::parse(document);
    } catch (const json::exception& error) {
        // Parse errors, and numbers out of range such as 1e999.
        throw DecodingError(std::string("The data is not valid JSON: ") + error.what());
    }
    SoundPackConfig config = fromJson(parsed);
    if (ignored)
        *ignored = skipped;
    return config;
}

SoundPackConfig SoundPackConfig::fromJson(const json& document) {
    if (!document.is_object())
        throw DecodingError(std::string("Expected a JSON object but found ") +
                            document.type_name());
    SoundPackConfig config;
    config.id = requiredText(document, "id");
    config.name = requiredText(document, "name");
    config.keyDefineType = requiredText(document, "key_define_type");
    config.author = optionalText(document, "author");
    config.audioFile = optionalText(document, "sound");
    config.configVersion = optionalText(document, "config_version");
    config.createdAt = optionalText(document, "created_at");
    config.icon = optionalText(document, "icon");
    config.options = readOptions(document);
    config.tags = readTags(document);
    config.definitions = readDefinitions(document);
    return config;
}

json SoundPackConfig::toJson() const {
    json document = {{"id", id}, {"name", name}, {"key_define_type", keyDefineType}};
    const auto putOptional = [&document](const char* key, const std::optional<std::string>& v) {
        if (v)
            document[key] = *v;
    };
    putOptional("author", author);
    putOptional("sound", audioFile);
    putOptional("config_version", configVersion);
    putOptional("created_at", createdAt);
    putOptional("icon", icon);
    document["options"] = {{"recommended_volume", options.recommendedVolume},
                           {"random_pitch", options.randomPitch}};
    if (tags)
        document["tags"] = *tags;
    json defines = json::object();
    for (const auto& [key, definition] : definitions)
        defines[key] = definition.toJson();
    document["defines"] = std::move(defines);
    return document;
}

} // namespace tavik
