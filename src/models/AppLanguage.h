// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavik {

// The interface languages, in the order the language picker lists them.
enum class AppLanguage {
    system,
    english,
    simplifiedChinese,
    spanish,
    french,
    arabic,
    russian,
    german,
    japanese,
    portuguese,
    hindi,
    korean,
};

inline constexpr std::array allAppLanguages{
    AppLanguage::system,     AppLanguage::english, AppLanguage::simplifiedChinese,
    AppLanguage::spanish,    AppLanguage::french,  AppLanguage::arabic,
    AppLanguage::russian,    AppLanguage::german,  AppLanguage::japanese,
    AppLanguage::portuguese, AppLanguage::hindi,   AppLanguage::korean,
};

// The language's own name for itself ("Deutsch"), UTF-8. It is what the preferences keep
// under "appLanguage", what identifies the language and what the picker shows; it is
// never translated, so `system` reads "System" in every language.
std::string_view rawValue(AppLanguage language);
std::string_view displayName(AppLanguage language);
// The name of the language's string-table folder ("de"); "system" for `system`, which
// has no folder.
std::string_view code(AppLanguage language);
// Exact, case-sensitive match of a raw value.
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw);

} // namespace tavik
