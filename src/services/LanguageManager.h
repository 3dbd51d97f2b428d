// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/AppLanguage.h"
#include "services/StringTable.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

class NotificationCenter;
class PreferencesStore;
class SystemLanguages;

// Chooses the string table every user-visible text is looked up in, and announces each
// switch with "languageChanged" so that whatever is on screen can rebuild itself.
//
// A chosen language is also written, as a one-element list of its code, under
// "AppleLanguages" in the preferences; the next start reads it back. Choosing the system
// language removes that key and follows the desktop's preferred languages.
//
// Main thread only.
class LanguageManager {
public:
    static LanguageManager& shared();

    // `localeDirectory` holds one folder per language code; none means there are no
    // string tables at all. Construction applies a language already chosen at an earlier
    // run (see loadLanguagePreference).
    LanguageManager(PreferencesStore& defaults, const SystemLanguages& systemLanguages,
                    std::optional<std::filesystem::path> localeDirectory,
                    NotificationCenter& notifications);
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    AppLanguage currentLanguage() const { return currentLanguage_; }

    // Switches every later lookup to `language`'s table, falling back to English and then
    // to the default table, and posts "languageChanged" once, whatever path it took.
    void setLanguage(AppLanguage language);

    // The text for `key` in the active table; the key itself when the table lacks it.
    // Look texts up when building what shows them, never keep them.
    QString localizedString(const QString& key) const;

    // The text for `key` in the table chosen at start-up from the desktop's languages,
    // whatever language was chosen since; the key itself when that table lacks it. For
    // the few texts that follow the desktop rather than the chosen language.
    QString mainBundleString(const QString& key) const;

    // The language code of the table in use ("de"), empty when it has no entries.
    std::string activeTableCode() const;
    // Whether the table in use is of a language written right to left.
    bool isRightToLeft() const { return activeTableCode() == "ar"; }

private:
    void loadLanguagePreference();
    void applySystemLanguage();
    std::optional<StringTable> matchPreferredLanguage(const std::vector<std::string>& tags) const;
    std::optional<StringTable> openFolder(const std::string& name) const;
    StringTable chooseDefaultResources() const;
    void use(StringTable table);
    static void applyLayoutDirection(const StringTable& table);

    PreferencesStore& defaults_;
    const SystemLanguages& systemLanguages_;
    const std::optional<std::filesystem::path> localeDirectory_;
    NotificationCenter& notifications_;

    AppLanguage currentLanguage_ = AppLanguage::system;
    // What lookups use before the first setLanguage(), and when neither the chosen
    // language nor English has a table: chosen once, at construction.
    StringTable defaultResources_;
    std::optional<StringTable> bundle_;
};

} // namespace tavik
