// SPDX-License-Identifier: GPL-3.0-or-later
// Ties the shipped string tables to the code that reads them: one table per interface
// language, and the keys the code builds at run time present in each. The data itself
// (same keys everywhere, placeholders kept) is checked by StringTablesTest.
#include "TestConfig.h"
#include "models/AppLanguage.h"
#include "services/LaunchAtLoginManager.h"
#include "services/StringTable.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <set>

namespace tavik {
namespace {

namespace fs = std::filesystem;

const fs::path localeDirectory() {
    return fs::path(test::kBuildShareDir) / "locale";
}

TEST(LocaleTablesTest, EveryInterfaceLanguageHasATableAndNoOtherIsShipped) {
    std::set<std::string> shipped;
    for (const auto& entry : fs::directory_iterator(localeDirectory()))
        if (entry.is_directory())
            shipped.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto language : allAppLanguages)
        if (language != AppLanguage::system)
            expected.insert(std::string(code(language)));
    EXPECT_EQ(shipped, expected);
}

TEST(LocaleTablesTest, KeysBuiltByTheCodeAreInEveryTable) {
    std::vector<QString> keys = {"theme_system", "theme_light", "theme_dark"};
    for (const auto status :
         {LaunchAtLoginManager::DirectStatus::enabled, LaunchAtLoginManager::DirectStatus::disabled,
          LaunchAtLoginManager::DirectStatus::needsApproval,
          LaunchAtLoginManager::DirectStatus::failed})
        keys.push_back("launch_login_status_" + QString::fromUtf8(rawValue(status)));
    for (const auto language : allAppLanguages) {
        if (language == AppLanguage::system)
            continue;
        const auto table = StringTable::open(localeDirectory() / std::string(code(language)));
        ASSERT_TRUE(table) << code(language);
        for (const auto& key : keys)
            EXPECT_NE(table->text(key), key) << code(language) << ": " << key.toStdString();
    }
}

} // namespace
} // namespace tavik
