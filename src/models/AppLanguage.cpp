// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/AppLanguage.h"

#include <algorithm>
#include <cstddef>

namespace tavik {
namespace {
struct LanguageNames {
    std::string_view code;
    std::string_view raw;
};

// Indexed like the enumeration.
constexpr std::array<LanguageNames, allAppLanguages.size()> names{{
    {"system", "System"},
    {"en", "English"},
    {"zh-Hans", "简体中文"},
    {"es", "Español"},
    {"fr", "Français"},
    {"ar", "العربية"},
    {"ru", "Русский"},
    {"de", "Deutsch"},
    {"ja", "日本語"},
    {"pt", "Português"},
    {"hi", "हिन्दी"},
    {"ko", "한국어"},
}};

const LanguageNames& namesOf(AppLanguage language) {
    return names[static_cast<std::size_t>(language)];
}
} // namespace

std::string_view rawValue(AppLanguage language) {
    return namesOf(language).raw;
}

std::string_view displayName(AppLanguage language) {
    return rawValue(language);
}

std::string_view code(AppLanguage language) {
    return namesOf(language).code;
}

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view raw) {
    const auto it = std::find_if(allAppLanguages.begin(), allAppLanguages.end(),
                                 [raw](AppLanguage language) { return rawValue(language) == raw; });
    if (it == allAppLanguages.end())
        return std::nullopt;
    return *it;
}

} // namespace tavik
