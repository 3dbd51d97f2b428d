// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/AboutSettingsView.h"

#include "BuildConfig.h"
#include "analytics/AnalyticsService.h"
#include "platform/DesktopShell.h"
#include "platform/Log.h"
#include "platform/SystemLanguages.h"
#include "services/AppSettings.h"
#include "services/LanguageManager.h"
#include "views/SettingsIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace tavik {
namespace {

// Side of the square header icon in pixels; with the corner radius it is passed to
// SettingsIcons::appIcon.
constexpr int kIconSize = 70;
constexpr double kIconCornerRadius = 14;

// The language versions the website offers. systemLanguageCode accepts a preferred language only
// when its two-letter prefix appears here, so a code added without a matching folder on the site
// would lead to a missing page.
constexpr std::array<std::string_view, 11> kWebsiteLanguages{"en", "es", "fr", "de", "zh", "ja",
                                                             "ko", "hi", "ar", "pt", "ru"};

// Maps each explicit interface language to the website's folder code. AppLanguage::system has no
// fixed code and yields an empty view, so callers resolve it from the preferred languages first,
// as websiteLanguageCode does.
std::string_view websiteCode(AppLanguage language) {
    switch (language) {
    case AppLanguage::english:
        return "en";
    case AppLanguage::simplifiedChinese:
        return "zh";
    case AppLanguage::spanish:
        return "es";
    case AppLanguage::french:
        return "fr";
    case AppLanguage::arabic:
        return "ar";
    case AppLanguage::russian:
        return "ru";
    case AppLanguage::german:
        return "de";
    case AppLanguage::japanese:
        return "ja";
    case AppLanguage::portuguese:
        return "pt";
    case AppLanguage::hindi:
        return "hi";
    case AppLanguage::korean:
        return "ko";
    case AppLanguage::system:
        break;
    }
    return {};
}

// Creates an unparented label whose default font is scaled by `scale`: 1.6 on a 10-point font
// gives 16 points. The layout or widget it is added to takes it over.
QLabel* styledLabel(const QString& text, double scale, bool bold) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// Builds the whole tab in one pass: a borderless scroll area holding the header, the centred
// description and the row of website links. The screen view is recorded here, so each construction
// counts as one visit.
AboutSettingsView::AboutSettingsView(Components components, QWidget* parent)
    : QWidget(parent), c_(std::move(components)) {
    setObjectName("AboutSettingsView");
    c_.analytics().trackScreenView("settings_about", "AboutSettingsView");
    const LanguageManager& language = c_.language();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // With a resizable widget the content follows the viewport's width, and a window shorter than
    // the tab can still scroll to the links.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 8, 20, 12);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addStretch();
    auto* icon = new QLabel;
    icon->setObjectName("appIcon");
    // When no app icon can be produced, a keyboard symbol tinted with the palette's highlight
    // colour takes its place, so the header never shows an empty gap.
    if (const QPixmap appIcon = SettingsIcons::appIcon(kIconSize, kIconCornerRadius);
        !appIcon.isNull()) {
        icon->setPixmap(appIcon);
        logLine("✅ AppIcon loaded for About page");
    } else {
        icon->setPixmap(
            SettingsIcons::pixmap("keyboard.fill", 60, palette().color(QPalette::Highlight)));
        logLine("⚠️ AppIcon not found, using SF Symbol");
    }
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(styledLabel(language.localizedString("Tavik"), 1.6, true));
    // appVersion supplies "1.0.0" when the build carries no version, so the label never ends in a
    // bare "version ".
    auto* version = styledLabel(
        language.localizedString("version") + " " + appVersion(build::kVersion), 0.95, false);
    version->setObjectName("version");
    version->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(version);
    header->addLayout(titles);
    header->addStretch();
    stack->addLayout(header);

    auto* description = new QVBoxLayout;
    description->setSpacing(12);
    description->setContentsMargins(0, 12, 0, 12);
    auto* subtitle = styledLabel(language.localizedString("Mechanical Keyboard Sounds"), 1.1, true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setAlignment(Qt::AlignCenter);
    description->addWidget(subtitle);
    auto* body = new QLabel(language.localizedString(
        "Tavik brings the satisfying sound of mechanical keyboards to your Linux desktop. Choose "
        "from a variety of authentic keyboard sound packs and enjoy that tactile audio feedback "
        "with every keystroke."));
    body->setObjectName("description");
    body->setForegroundRole(QPalette::PlaceholderText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setContentsMargins(20, 0, 20, 0);
    description->addWidget(body);
    stack->addLayout(description);

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->setContentsMargins(0, 16, 0, 0);
    // The stretches on both sides keep the links centred.
    links->addStretch();
    // A build without a website of its own shows no links to one.
    const bool hasWebsite = isWebsiteConfigured(build::kWebsiteBaseUrl);
    // Each pair is a localization key, also used as the button's object name, and the page file
    // opened on the website.
    for (const auto& [key, page] : {std::pair{"terms", "terms.html"},
                                    {"privacy", "privacy.html"},
                                    {"support", "support.html"}}) {
        auto* link = new QPushButton(language.localizedString(key));
        link->setObjectName(key);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setForegroundRole(QPalette::Link);
        QFont font = link->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        link->setFont(font);
        link->setStyleSheet("QPushButton { color: palette(link); border: none; }");
        // Only the page name is captured. openPage works out the language and the address at click
        // time, so a language chosen after the tab was built still opens the matching version.
        connect(link, &QPushButton::clicked, this, [this, page = page] { openPage(page); });
        // Without a website the buttons are still created and laid out, but hidden.
        link->setVisible(hasWebsite);
        links->addWidget(link);
    }
    links->addStretch();
    stack->addLayout(links);
    stack->addSpacing(12);
    stack->addStretch();
}

std::string
AboutSettingsView::websiteLanguageCode(AppLanguage language,
                                       const std::vector<std::string>& preferredLanguages) {
    // Only the system language consults the preferred list; an explicit language maps straight
    // through websiteCode.
    if (language == AppLanguage::system)
        return systemLanguageCode(preferredLanguages);
    return std::string(websiteCode(language));
}

std::string
AboutSettingsView::systemLanguageCode(const std::vector<std::string>& preferredLanguages) {
    // An empty list counts as English, and only the first entry is considered. For example,
    // ["pt-BR", "fr"] gives "pt", which the site has. ["sv-SE", "de"] gives "sv", which it lacks,
    // so the result is "en" even though German follows.
    const std::string first = preferredLanguages.empty() ? "en" : preferredLanguages.front();
    const std::string prefix = first.substr(0, 2);
    const bool supported = std::find(kWebsiteLanguages.begin(), kWebsiteLanguages.end(), prefix) !=
                           kWebsiteLanguages.end();
    return supported ? prefix : "en";
}

QString AboutSettingsView::pageAddress(std::string_view websiteBaseUrl,
                                       const std::string& languageCode, std::string_view page) {
    QString base = QString::fromUtf8(websiteBaseUrl);
    // The base is meant to end with "/"; one configured without it still leads to the page.
    if (!base.endsWith('/'))
        base += '/';
    return base + QString::fromStdString(languageCode) + '/' + QString::fromUtf8(page);
}

QString AboutSettingsView::appVersion(std::string_view version) {
    return version.empty() ? QStringLiteral("1.0.0") : QString::fromUtf8(version);
}

void AboutSettingsView::openPage(std::string_view page) {
    const std::string languageCode =
        websiteLanguageCode(c_.settings().appLanguage(), preferredLanguages());
    // Strict parsing rejects a malformed address. In that case nothing is opened and no alert is
    // shown.
    const QUrl url(pageAddress(build::kWebsiteBaseUrl, languageCode, page), QUrl::StrictMode);
    if (!url.isValid())
        return;
    // A successful openUrl ends here; only a refusal leads on to the alert.
    if (c_.shell->openUrl(url))
        return;
    // No browser: say so, with the address to copy.
    c_.shell->runAlert({DesktopShell::Alert::Style::informational,
                        c_.language().localizedString("settings_title"),
                        c_.language().localizedString("page_unavailable") + '\n' + url.toString(),
                        {c_.language().localizedString("ok")}});
}

bool AboutSettingsView::isWebsiteConfigured(std::string_view websiteBaseUrl) {
    const QUrl url(QString::fromUtf8(websiteBaseUrl), QUrl::StrictMode);
    // An empty or relative address parses without a host and counts as unconfigured.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // The example domains are reserved for documentation (RFC 2606): the build default,
    // never a real website.
    const QString host = url.host().toLower();
    for (const char* reserved : {"example.org", "example.com", "example.net"})
        if (host == reserved || host.endsWith(QString(".") + reserved))
            return false;
    return true;
}

std::vector<std::string> AboutSettingsView::preferredLanguages() const {
    // Uses the injected languages when Components supplies them, otherwise those that
    // SystemLanguages::fromLocale reports.
    const SystemLanguages& languages =
        c_.systemLanguages ? *c_.systemLanguages : SystemLanguages::fromLocale();
    return languages.preferredLanguages();
}

} // namespace tavik
