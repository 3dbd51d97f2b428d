// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/AppLanguage.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {

TEST(AppLanguageTest, CasesInPickerOrderWithCodesAndOwnNames) {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto language : allAppLanguages)
        listed.emplace_back(code(language), rawValue(language));
    EXPECT_THAT(listed,
                testing::ElementsAre(std::pair{"system", "System"}, std::pair{"en", "English"},
                                     std::pair{"zh-Hans", "简体中文"}, std::pair{"es", "Español"},
                                     std::pair{"fr", "Français"}, std::pair{"ar", "العربية"},
                                     std::pair{"ru", "Русский"}, std::pair{"de", "Deutsch"},
                                     std::pair{"ja", "日本語"}, std::pair{"pt", "Português"},
                                     std::pair{"hi", "हिन्दी"}, std::pair{"ko", "한국어"}));
    for (const auto language : allAppLanguages)
        EXPECT_EQ(displayName(language), rawValue(language));
}

TEST(AppLanguageTest, RawValuesMatchExactly) {
    for (const auto language : allAppLanguages)
        EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
    for (const char* other : {"en", "english", "ENGLISH", "deutsch", "System ", "", "system"})
        EXPECT_EQ(appLanguageFromRawValue(other), std::nullopt) << other;
}

} // namespace
} // namespace tavik
