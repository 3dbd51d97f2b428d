// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the string tables that ship in share/tavik/locale.
#include "TestConfig.h"
#include "models/AppLanguage.h"
#include "services/LaunchAtLoginManager.h"

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Table = std::map<std::string, std::string>;

const fs::path localeDirectory() {
    return fs::path(test::kBuildShareDir) / "locale";
}

std::set<std::string> folders() {
    std::set<std::string> codes;
    for (const auto& entry : fs::directory_iterator(localeDirectory()))
        if (entry.is_directory())
            codes.insert(entry.path().filename().string());
    return codes;
}

// The table of `code`; fails the test when it is not a flat object of texts.
Table readTable(const std::string& code) {
    const auto path = localeDirectory() / code / "strings.json";
    std::ifstream stream(path, std::ios::binary);
    const auto document = nlohmann::json::parse(stream, nullptr, false);
    Table table;
    EXPECT_TRUE(!document.is_discarded() && document.is_object()) << path;
    if (document.is_discarded() || !document.is_object())
        return table;
    for (const auto& [key, value] : document.items()) {
        EXPECT_TRUE(value.is_string()) << path << ": " << key;
        if (value.is_string())
            table[key] = value.get<std::string>();
    }
    return table;
}

// Placeholders a translation must carry over: %1, %@, %d, %s, {name}.
std::multiset<std::string> placeholders(const std::string& text) {
    static const QRegularExpression pattern(R"(%[0-9]+|%[@ds]|\{[A-Za-z_]+\})");
    std::multiset<std::string> found;
    for (const auto& match : pattern.globalMatch(QString::fromStdString(text)))
        found.insert(match.captured().toStdString());
    return found;
}

TEST(LocaleTablesTest, EveryTableReadsAsTexts) {
    ASSERT_TRUE(fs::is_directory(localeDirectory())) << localeDirectory();
    for (const auto& code : folders()) {
        SCOPED_TRACE(code);
        readTable(code);
    }
}

TEST(LocaleTablesTest, EveryLanguageHasEveryEnglishKey) {
    const auto present = folders();
    ASSERT_TRUE(present.contains("en")) << "the English table is the reference";
    if (present.size() == 1)
        GTEST_SKIP() << "only the English table is present; the translations are not in yet";

    std::set<std::string> expected;
    for (const auto language : allAppLanguages)
        if (language != AppLanguage::system)
            expected.insert(std::string(code(language)));
    EXPECT_EQ(present, expected) << "one folder per interface language, and no other";

    const Table english = readTable("en");
    // Keys this code looks up by building them.
    for (const char* key : {"theme_system", "theme_light", "theme_dark"})
        EXPECT_TRUE(english.contains(key)) << key;
    for (const auto status :
         {LaunchAtLoginManager::DirectStatus::enabled, LaunchAtLoginManager::DirectStatus::disabled,
          LaunchAtLoginManager::DirectStatus::needsApproval,
          LaunchAtLoginManager::DirectStatus::failed})
        EXPECT_TRUE(english.contains("launch_login_status_" + std::string(rawValue(status))))
            << rawValue(status);

    for (const auto& code : present) {
        if (code == "en")
            continue;
        SCOPED_TRACE(code);
        const Table translated = readTable(code);
        for (const auto& [key, text] : english) {
            const auto it = translated.find(key);
            if (it == translated.end()) {
                ADD_FAILURE() << "missing key " << key;
                continue;
            }
            EXPECT_FALSE(it->second.empty() && !text.empty()) << "empty text for " << key;
            EXPECT_EQ(placeholders(it->second), placeholders(text)) << "placeholders of " << key;
        }
        for (const auto& [key, text] : translated)
            EXPECT_TRUE(english.contains(key)) << "key not in English: " << key;
    }
}

} // namespace
} // namespace tavik
