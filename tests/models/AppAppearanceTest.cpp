// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/AppAppearance.h"

#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "services/LanguageManager.h"
#include "support/FakeSystemLanguages.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

TEST(AppAppearanceTest, RawValuesMatchExactly) {
    EXPECT_THAT(allAppAppearances, testing::ElementsAre(AppAppearance::system, AppAppearance::light,
                                                        AppAppearance::dark));
    EXPECT_EQ(appAppearanceFromRawValue("System"), AppAppearance::system);
    EXPECT_EQ(appAppearanceFromRawValue("Light"), AppAppearance::light);
    EXPECT_EQ(appAppearanceFromRawValue("Dark"), AppAppearance::dark);
    for (const char* other : {"dark", "DARK", " Dark", "", "theme_dark"})
        EXPECT_EQ(appAppearanceFromRawValue(other), std::nullopt) << other;
}

TEST(AppAppearanceTest, DisplayNamesFollowTheLanguageRawValuesDoNot) {
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    for (const auto& [code, dark] : {std::pair{"en", "Dark"}, std::pair{"de", "Dunkel"}}) {
        fs::create_directories(root / code);
        std::ofstream(root / code / "strings.json")
            << R"({"theme_dark": ")" << dark << R"(", "theme_light": "L", "theme_system": "S"})";
    }
    test::LogCapture log;
    PreferencesStore store(root / "prefs.json");
    test::FakeSystemLanguages system;
    NotificationCenter notifications;
    LanguageManager languages(store, system, root, notifications);

    const auto localized = [&languages](const QString& key) {
        return languages.localizedString(key);
    };
    languages.setLanguage(AppLanguage::english);
    EXPECT_EQ(displayName(AppAppearance::dark, localized), "Dark");
    EXPECT_EQ(displayName(AppAppearance::system, localized), "S");
    languages.setLanguage(AppLanguage::german);
    EXPECT_EQ(displayName(AppAppearance::dark, localized), "Dunkel");
    EXPECT_EQ(rawValue(AppAppearance::dark), "Dark");
}

} // namespace
} // namespace tavik
