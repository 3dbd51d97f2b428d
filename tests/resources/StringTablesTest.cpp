// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the shipped string tables as the build installs them: one flat key-to-text table
// per interface language, all holding the same keys as the English one.
#include "TestConfig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using testing::IsEmpty;

const std::vector<std::string> kLanguageCodes = {"en", "zh-Hans", "es", "fr", "ar", "ru",
                                                 "de", "ja",      "pt", "hi", "ko"};

struct StringTable {
    std::set<std::string> keys;               // every key of the object
    std::map<std::string, std::string> texts; // the entries whose value is a non-blank text
    std::vector<std::string> problems;
};

fs::path tablePath(const std::string& code) {
    return fs::path(test::kBuildShareDir) / "locale" / code / "strings.json";
}

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Reads one table and lists every way it falls short of a flat object of non-blank texts.
// The JSON reader keeps the last of two equal keys without a word, so duplicates are
// caught while parsing: a duplicate would silently hide one of the two translations.
StringTable readTable(const std::string& code) {
    StringTable table;
    std::ifstream file(tablePath(code), std::ios::binary);
    if (!file) {
        table.problems.push_back("cannot open " + tablePath(code).string());
        return table;
    }
    std::set<std::string> seenKeys;
    const auto noteDuplicates = [&](int depth, nlohmann::json::parse_event_t event,
                                    nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
            !seenKeys.insert(parsed.get<std::string>()).second)
            table.problems.push_back("duplicate key \"" + parsed.get<std::string>() + "\"");
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(file, noteDuplicates);
    } catch (const nlohmann::json::parse_error& error) {
        table.problems.push_back(std::string("not JSON: ") + error.what());
        return table;
    }
    if (!document.is_object()) {
        table.problems.push_back("not a JSON object");
        return table;
    }
    for (const auto& [key, value] : document.items()) {
        table.keys.insert(key);
        if (!value.is_string())
            table.problems.push_back("\"" + key + "\" is not a text");
        else if (isBlank(value.get<std::string>()))
            table.problems.push_back("\"" + key + "\" is blank");
        else
            table.texts[key] = value.get<std::string>();
    }
    return table;
}

// The insertion points a text may carry: printf style with the object form ("%@", "%1$@",
// "%d", "%.1f"), Qt's numbered "%1", and named "{version}". "%%" and a percent sign followed
// by a space ("5 % de") are plain text.
std::multiset<std::string> placeholders(const std::string& text) {
    static const std::regex pattern(
        R"(%%|%(?:\d+\$)?[-+#0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?[@diuxXofeEgGcsp]|%\d+|\{[A-Za-z_]\w*\})");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        if (it->str() != "%%")
            found.insert(it->str());
    }
    return found;
}

// The members of `from` that `other` lacks.
std::vector<std::string> keysMissingFrom(const std::set<std::string>& other,
                                         const std::set<std::string>& from) {
    std::vector<std::string> missing;
    std::set_difference(from.begin(), from.end(), other.begin(), other.end(),
                        std::back_inserter(missing));
    return missing;
}

TEST(StringTablesTest, EveryLanguageHasAFlatTableOfTexts) {
    for (const auto& code : kLanguageCodes) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(fs::is_directory(tablePath(code).parent_path()));
        EXPECT_THAT(readTable(code).problems, IsEmpty());
    }
}

TEST(StringTablesTest, EveryTableHoldsExactlyTheEnglishKeys) {
    const StringTable english = readTable("en");
    ASSERT_THAT(english.problems, IsEmpty());
    ASSERT_FALSE(english.texts.empty());
    for (const auto& code : kLanguageCodes) {
        SCOPED_TRACE(code);
        const StringTable table = readTable(code);
        EXPECT_THAT(keysMissingFrom(table.keys, english.keys), IsEmpty()) << "missing keys";
        EXPECT_THAT(keysMissingFrom(english.keys, table.keys), IsEmpty()) << "extra keys";
    }
}

TEST(StringTablesTest, TranslationsKeepTheEnglishPlaceholders) {
    const StringTable english = readTable("en");
    ASSERT_THAT(english.problems, IsEmpty());
    for (const auto& code : kLanguageCodes) {
        const StringTable table = readTable(code);
        for (const auto& [key, text] : table.texts) {
            const auto source = english.texts.find(key);
            if (source == english.texts.end())
                continue; // reported by the key comparison
            EXPECT_EQ(placeholders(text), placeholders(source->second))
                << code << " \"" << key << "\": " << text;
        }
    }
}

TEST(StringTablesTest, PlaceholderScanFindsInsertionPointsOnly) {
    const struct {
        std::string text;
        std::multiset<std::string> expected;
    } cases[] = {
        {"Version %@ → %@", {"%@", "%@"}},
        {"%2$@ von %1$@", {"%1$@", "%2$@"}},
        {"%.1fs since launch", {"%.1f"}},
        {"Volume %d%%", {"%d"}},
        {"%1 of %2", {"%1", "%2"}},
        {"{version} {appVersion}", {"{appVersion}", "{version}"}},
        {"baisse le son à 5\u00a0% de son volume", {}},
        {"abaixa para 5% e restaura", {}},
        {"100%", {}},
        {"no braces {} here", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeholders(c.text), c.expected) << c.text;
}

} // namespace
} // namespace tavik
