// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LanguageManager.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/PreferencesStore.h"
#include "platform/ResourceLocator.h"
#include "platform/SystemLanguages.h"

#include <QGuiApplication>
#include <algorithm>

namespace tavik {
namespace {
const std::string kAppleLanguages = "AppleLanguages";

std::optional<std::filesystem::path> bundledLocaleDirectory() {
    if (const auto resources = ResourceLocator::directory())
        return *resources / "locale";
    return std::nullopt;
}

// Language tags come from the environment; only letters, digits and inner hyphens may
// name a folder, so no tag can reach outside the locale directory.
bool isLanguageTag(const std::string& name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    };
    return !name.empty() && name.front() != '-' && name.back() != '-' &&
           std::all_of(name.begin(), name.end(), allowed);
}
} // namespace

LanguageManager& LanguageManager::shared() {
    static LanguageManager manager(PreferencesStore::shared(), SystemLanguages::fromLocale(),
                                   bundledLocaleDirectory(), NotificationCenter::shared());
    return manager;
}

LanguageManager::LanguageManager(PreferencesStore& defaults, const SystemLanguages& systemLanguages,
                                 std::optional<std::filesystem::path> localeDirectory,
                                 NotificationCenter& notifications)
    : defaults_(defaults), systemLanguages_(systemLanguages),
      localeDirectory_(std::move(localeDirectory)), notifications_(notifications) {
    defaultResources_ = chooseDefaultResources();
    applyLayoutDirection(defaultResources_);
    loadLanguagePreference();
}

void LanguageManager::loadLanguagePreference() {
    // The override of an earlier run when there is one, else the desktop's own list.
    const auto preferred = defaults_.contains(kAppleLanguages)
                               ? defaults_.stringList(kAppleLanguages)
                               : systemLanguages_.preferredLanguages();
    if (preferred && !preferred->empty()) {
        const auto match =
            std::find_if(allAppLanguages.begin(), allAppLanguages.end(), [&](AppLanguage language) {
                return code(language) == preferred->front();
            });
        if (match != allAppLanguages.end()) {
            currentLanguage_ = *match;
            setLanguage(*match);
            return;
        }
    }
    currentLanguage_ = AppLanguage::system;
}

void LanguageManager::setLanguage(AppLanguage language) {
    currentLanguage_ = language;
    if (language == AppLanguage::system) {
        defaults_.remove(kAppleLanguages);
        applySystemLanguage();
    } else {
        const std::string languageCode(code(language));
        if (auto table = openFolder(languageCode)) {
            use(std::move(*table));
            logLine("✅ Language set to: " + languageCode);
        } else if (auto english = openFolder("en")) {
            use(std::move(*english));
            logLine("⚠️ Language " + languageCode + " not found, using English");
        } else {
            use(defaultResources_);
            logLine("⚠️ Using main bundle");
        }
        defaults_.setStringList(kAppleLanguages, {languageCode});
    }
    notifications_.post(NotificationName::languageChanged);
}

void LanguageManager::applySystemLanguage() {
    if (auto table = matchPreferredLanguage(systemLanguages_.preferredLanguages())) {
        const std::string name = table->code();
        use(std::move(*table));
        logLine("✅ System language set to: " + name);
    } else if (auto english = openFolder("en")) {
        use(std::move(*english));
        logLine("⚠️ Using fallback language: English");
    } else {
        use(defaultResources_);
        logLine("⚠️ Using main bundle");
    }
}

// The first tag with a table of its own or of its base language; any Chinese falls back
// to Simplified Chinese, the one Chinese table there is.
std::optional<StringTable>
LanguageManager::matchPreferredLanguage(const std::vector<std::string>& tags) const {
    for (const auto& tag : tags) {
        if (auto table = openFolder(tag))
            return table;
        const std::string base = tag.substr(0, tag.find('-'));
        if (base != tag) {
            if (auto table = openFolder(base))
                return table;
        }
        if (base.starts_with("zh")) {
            if (auto table = openFolder("zh-Hans"))
                return table;
        }
    }
    return std::nullopt;
}

std::optional<StringTable> LanguageManager::openFolder(const std::string& name) const {
    if (!localeDirectory_ || !isLanguageTag(name))
        return std::nullopt;
    return StringTable::open(*localeDirectory_ / name);
}

// Like the application's own resources on other desktops: the first preferred language
// that has a table (an earlier run's choice counts), else English, else no texts at all.
StringTable LanguageManager::chooseDefaultResources() const {
    const auto preferred =
        defaults_.stringList(kAppleLanguages).value_or(systemLanguages_.preferredLanguages());
    if (auto table = matchPreferredLanguage(preferred))
        return *table;
    return openFolder("en").value_or(StringTable());
}

void LanguageManager::use(StringTable table) {
    applyLayoutDirection(table);
    bundle_ = std::move(table);
}

// Arabic reads right to left; Qt mirrors every layout when told so.
void LanguageManager::applyLayoutDirection(const StringTable& table) {
    QGuiApplication::setLayoutDirection(table.code() == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
}

QString LanguageManager::localizedString(const QString& key) const {
    return (bundle_ ? *bundle_ : defaultResources_).text(key);
}

std::string LanguageManager::activeTableCode() const {
    return (bundle_ ? *bundle_ : defaultResources_).code();
}

} // namespace tavik
