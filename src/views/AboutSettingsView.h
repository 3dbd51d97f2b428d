// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/AppLanguage.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

class AnalyticsService;
class AppSettings;
class DesktopShell;
class LanguageManager;
class SystemLanguages;

// The About tab: icon, name, version, a short description and the terms, privacy and
// support pages of the website in the language of the interface.
//
// Built anew each time the tab is shown; building it is showing it. Main thread only.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // What the tab uses; the getters reach a component when it is first needed.
    struct Components {
        std::function<AppSettings&()> settings;
        std::function<LanguageManager&()> language;
        std::function<AnalyticsService&()> analytics;
        DesktopShell* shell = nullptr;
        // The desktop's preferred languages; none means the locale environment's.
        const SystemLanguages* systemLanguages = nullptr;
    };

    explicit AboutSettingsView(Components components, QWidget* parent = nullptr);

    // The website's language code for `language`; for the system language, the first
    // preferred language's two-letter prefix when the website has it, else "en".
    static std::string websiteLanguageCode(AppLanguage language,
                                           const std::vector<std::string>& preferredLanguages);
    static std::string systemLanguageCode(const std::vector<std::string>& preferredLanguages);
    // The address of `page` ("terms.html") on the website's `languageCode` version.
    static QString pageAddress(std::string_view websiteBaseUrl, const std::string& languageCode,
                               std::string_view page);
    // Whether the build names a website of its own: not empty, not a reserved example
    // domain.
    static bool isWebsiteConfigured(std::string_view websiteBaseUrl);
    // The running version, or "1.0.0" when the build has none.
    static QString appVersion(std::string_view version);

private:
    void openPage(std::string_view page);
    std::vector<std::string> preferredLanguages() const;

    Components c_;
};

} // namespace tavik
