// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommunityPackConverter.h"

#include "ComposedName.h"
#include "models/KeyCodeTable.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace tavik {
namespace {
using nlohmann::json;

constexpr unsigned kMaxPatternFiles = 1000;
// File counters of real packs have a few digits; larger numbers are refused before any
// arithmetic on them.
constexpr unsigned kMaxPatternNumber = 999'999'999;

// Members the strict document has; every other top-level member is dropped.
const std::set<std::string> kStrictMembers = {
    "id",   "name",    "author", "sound",  "config_version", "created_at", "key_define_type",
    "icon", "options", "tags",   "defines"};
const std::set<std::string> kOptionalTexts = {"author", "config_version", "created_at", "icon"};

bool isNumberArray(const json& value) {
    if (!value.is_array() || value.size() < 2)
        return false;
    for (const auto& element : value) {
        if (!element.is_number())
            return false;
    }
    return true;
}

bool isArrayOfTexts(const json& value) {
    if (!value.is_array())
        return false;
    for (const auto& element : value) {
        if (!element.is_string())
            return false;
    }
    return true;
}

// A document without "key_define_type" is read as single-file when any key holds a
// [start, duration] slice.
std::string layoutOf(const json& document, const json& defines) {
    const auto it = document.find("key_define_type");
    if (it != document.end() && it->is_string())
        return *it == "single" ? "single" : "multi";
    for (const auto& [key, value] : defines.items()) {
        if (isNumberArray(value))
            return "single";
    }
    return "multi";
}

std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void copyTopLevelMembers(const json& document, const std::string& folderName, json& strict,
                         CommunityPackReport& report) {
    for (const auto& [key, value] : document.items()) {
        if (!kStrictMembers.contains(key))
            report.droppedMembers.push_back(key);
        else if (kOptionalTexts.contains(key) && !value.is_string() && !value.is_null())
            report.droppedMembers.push_back(key);
        else if (key == "tags" && !isArrayOfTexts(value) && !value.is_null())
            report.droppedMembers.push_back(key);
        else if (key == "options" || key == "tags" || kOptionalTexts.contains(key))
            strict[key] = value;
    }
    for (const char* key : {"id", "name"}) {
        const auto it = document.find(key);
        if (it != document.end() && it->is_string() && !it->get<std::string>().empty()) {
            strict[key] = *it;
        } else {
            strict[key] = folderName;
            report.filledIn.emplace_back(key);
        }
    }
}

// The name as the document spells it, or in composed form when only that names a file:
// archives made on macOS hold decomposed names, which unpacking composes.
std::optional<std::string> packFileName(const std::string& name,
                                        const CommunityPackConverter::FileCheck& isPackFile) {
    if (isPackFile(name))
        return name;
    std::string composed = composedName(name);
    if (composed != name && isPackFile(composed))
        return composed;
    return std::nullopt;
}

// Keeps the definitions the layout uses and whose files are in the pack; release sounds
// ("<code>-up") under the same rules as presses.
void copyDefinitions(const json& defines, bool singleFile,
                     const CommunityPackConverter::FileCheck& isPackFile, json& strict,
                     CommunityPackReport& report) {
    json kept = json::object();
    for (const auto& [key, value] : defines.items()) {
        if (value.is_null()) {
            ++report.nullDefinitions;
            continue;
        }
        if (singleFile && isNumberArray(value)) {
            kept[key] = json::array({value[0], value[1]});
        } else if (!singleFile && value.is_string()) {
            const auto& name = value.get_ref<const std::string&>();
            const auto found = packFileName(name, isPackFile);
            if (!found) {
                report.missingFiles.push_back(name);
                continue;
            }
            kept[key] = *found;
        } else {
            ++report.unusableDefinitions;
            continue;
        }
        report.releaseSounds += isReleaseKey(key);
    }
    strict["defines"] = std::move(kept);
}

// Gives every known key without a definition one of the files the pattern names.
void fillFromPattern(const std::string& pattern,
                     const CommunityPackConverter::FileCheck& isPackFile, json& strict,
                     CommunityPackReport& report) {
    report.pattern = pattern;
    std::vector<std::string> files;
    for (const auto& name : CommunityPackConverter::expandPattern(pattern)) {
        if (auto found = packFileName(name, isPackFile))
            files.push_back(std::move(*found));
    }
    report.patternFiles = files.size();
    if (files.empty()) {
        report.missingFiles.push_back(pattern);
        return;
    }
    json& defines = strict["defines"];
    for (const auto& entry : KeyCodeTable::entries()) {
        const std::string key(entry.identifier);
        if (defines.contains(key))
            continue;
        defines[key] = CommunityPackConverter::fileForKey(key, files);
        ++report.patternKeys;
    }
}
} // namespace

CommunityPackConversion CommunityPackConverter::convert(const json& document,
                                                        const std::string& folderName,
                                                        const FileCheck& isPackFile) {
    if (!document.is_object())
        throw std::runtime_error("config.json does not hold a JSON object");
    const auto defines = document.find("defines");
    const json noDefines = json::object();
    const json& definitions =
        defines != document.end() && defines->is_object() ? *defines : noDefines;

    CommunityPackReport report;
    json strict = json::object();
    copyTopLevelMembers(document, folderName, strict, report);
    const std::string layout = layoutOf(document, definitions);
    strict["key_define_type"] = layout;
    copyDefinitions(definitions, layout == "single", isPackFile, strict, report);

    const auto sound = document.find("sound");
    const std::string pattern =
        sound != document.end() && sound->is_string() ? sound->get<std::string>() : "";
    if (layout == "single") {
        const auto found = pattern.empty() ? std::nullopt : packFileName(pattern, isPackFile);
        if (!found)
            throw std::runtime_error("the single audio file named by \"sound\" is not in the pack");
        strict["sound"] = *found;
    } else if (!pattern.empty()) {
        fillFromPattern(pattern, isPackFile, strict, report);
    }
    return {SoundPackConfig::fromJson(strict), std::move(report)};
}

std::vector<std::string> CommunityPackConverter::expandPattern(const std::string& pattern) {
    const auto open = pattern.find('{');
    if (open == std::string::npos)
        return {pattern};
    const auto close = pattern.find('}', open);
    const auto dash = pattern.find('-', open);
    if (close == std::string::npos || dash == std::string::npos || dash > close ||
        pattern.find_first_of("{}", close + 1) != std::string::npos)
        throw std::runtime_error("the \"sound\" pattern " + pattern +
                                 " is not of the form name{first-last}");
    const auto first = parseNumber(std::string_view(pattern).substr(open + 1, dash - open - 1));
    const auto last = parseNumber(std::string_view(pattern).substr(dash + 1, close - dash - 1));
    if (!first || !last || *first > *last || *last > kMaxPatternNumber ||
        *last - *first >= kMaxPatternFiles)
        throw std::runtime_error("the \"sound\" pattern " + pattern +
                                 " has no usable range of at most " +
                                 std::to_string(kMaxPatternFiles) + " numbers below " +
                                 std::to_string(kMaxPatternNumber + 1));
    // Counted by how many names there are, so no bound of the counter's type matters.
    const unsigned count = *last - *first + 1;
    std::vector<std::string> names;
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        names.push_back(pattern.substr(0, open) + std::to_string(*first + i) +
                        pattern.substr(close + 1));
    return names;
}

const std::string& CommunityPackConverter::fileForKey(const std::string& keyIdentifier,
                                                      const std::vector<std::string>& files) {
    // Key identifiers are decimal key codes; the code picks the file.
    const unsigned code = parseNumber(keyIdentifier).value_or(0);
    return files.at(code % files.size());
}

} // namespace tavik
