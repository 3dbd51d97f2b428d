// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/AboutSettingsView.h"

#include "BuildConfig.h"
#include "platform/ResourceLocator.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using testing::ElementsAre;

// Each case pairs a language setting and a preferred-language list with the expected site code.
// Under the system setting the first preferred tag decides: "zh-Hant-TW" gives "zh" and "pt-BR"
// wins over "de". Untranslated "fil" and an empty list both give "en". An explicit language
// ignores the list, so Korean with "de-DE" still gives "ko".
TEST(AboutSettingsViewLinks, WebsiteLanguageFollowsTheInterfaceLanguage) {
    struct Case {
        AppLanguage language;
        std::vector<std::string> preferred;
        std::string code;
    };
    for (const Case& c :
         {Case{AppLanguage::system, {"zh-Hant-TW"}, "zh"}, Case{AppLanguage::system, {"fil"}, "en"},
          Case{AppLanguage::system, {"pt-BR", "de"}, "pt"}, Case{AppLanguage::system, {}, "en"},
          Case{AppLanguage::korean, {"de-DE"}, "ko"},
          Case{AppLanguage::simplifiedChinese, {"en"}, "zh"},
          Case{AppLanguage::english, {"fr"}, "en"}}) {
        // The failure message names the first preferred tag so a failing case can be identified,
        // and prints "(none)" for the empty list so front() is never called on an empty vector.
        EXPECT_EQ(AboutSettingsView::websiteLanguageCode(c.language, c.preferred), c.code)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
}

// The address is base, then the language code, then the page, joined by single slashes whether or
// not the base ends in one.
TEST(AboutSettingsViewLinks, PageAddressesJoinBaseCodeAndPage) {
    EXPECT_EQ(AboutSettingsView::pageAddress("https://tavik.example.org/", "de", "terms.html"),
              "https://tavik.example.org/de/terms.html");
    // A base configured without its final slash still leads to the page.
    EXPECT_EQ(AboutSettingsView::pageAddress("https://tavik.example.org", "ko", "support.html"),
              "https://tavik.example.org/ko/support.html");
}

// An empty build version falls back to "1.0.0", and any other value passes through unchanged.
TEST(AboutSettingsViewLinks, VersionFallsBackWhenTheBuildHasNone) {
    EXPECT_EQ(AboutSettingsView::appVersion(""), "1.0.0");
    EXPECT_EQ(AboutSettingsView::appVersion("2.4.1"), "2.4.1");
}

// Each test gets a fresh fake application and log capture, so settings, opened URLs, alerts and
// events never carry over between tests.
class AboutSettingsViewTest : public testing::Test {
protected:
    test::FakeApplication app;
    test::LogCapture log;
};

// With Korean chosen, clicking the three link buttons opens one URL each, in click order, all
// under the "ko" path; the support button's label is translated as well.
TEST_F(AboutSettingsViewTest, LinksOpenTheWebsiteInTheInterfaceLanguage) {
    app.settings().setAppLanguage(AppLanguage::korean);
    AboutSettingsView view(app.components().settingsView().about);
    for (const char* link : {"terms", "privacy", "support"})
        view.findChild<QPushButton*>(link)->click();
    // With an empty page name, pageAddress yields the base followed by "ko/", so appending a page
    // name gives the full address. The expected URLs therefore follow whatever website base this
    // build is configured with.
    const QString base = AboutSettingsView::pageAddress(build::kWebsiteBaseUrl, "ko", "");
    EXPECT_THAT(app.shell.openedUrls,
                ElementsAre(QUrl(base + "terms.html"), QUrl(base + "privacy.html"),
                            QUrl(base + "support.html")));
    EXPECT_EQ(view.findChild<QPushButton*>("support")->text(), "지원");
}

// Only the two real sites count as configured. The empty base, the example.org, example.com and
// example.net hosts and a string that is not a URL all count as not configured.
TEST(AboutSettingsViewLinks, LinksNeedAWebsiteOfTheBuildsOwn) {
    for (const auto& [base, configured] : {std::pair{"https://tavik.app/", true},
                                           {"https://www.veltrano.eu", true},
                                           {"", false},
                                           {"https://tavik.example.org", false},
                                           {"https://example.com/", false},
                                           {"https://www.example.net/tavik/", false},
                                           {"not a url", false}})
        EXPECT_EQ(AboutSettingsView::isWebsiteConfigured(base), configured) << base;
}

// When the shell cannot open URLs, a click produces exactly one alert. Its German text carries the
// page path so the user can still reach the page, and it mentions the web browser.
TEST_F(AboutSettingsViewTest, WithoutABrowserTheAddressIsShownInADialog) {
    app.shell.canOpenUrls = false;
    app.settings().setAppLanguage(AppLanguage::german);
    AboutSettingsView view(app.components().settingsView().about);
    view.findChild<QPushButton*>("terms")->click();
    ASSERT_EQ(app.shell.alerts.size(), 1u);
    EXPECT_THAT(app.shell.alerts[0].message.toStdString(), testing::HasSubstr("de/terms.html"));
    EXPECT_THAT(app.shell.alerts[0].message.toStdString(), testing::HasSubstr("Webbrowser"));
}

// With German chosen the description is German, but the version line keeps "Version " followed by
// the build constant.
TEST_F(AboutSettingsViewTest, TextsComeFromTheInterfaceLanguage) {
    app.settings().setAppLanguage(AppLanguage::german);
    AboutSettingsView view(app.components().settingsView().about);
    EXPECT_THAT(view.findChild<QLabel*>("description")->text().toStdString(),
                testing::HasSubstr("Linux-Desktop"));
    EXPECT_EQ(view.findChild<QLabel*>("version")->text(), QString("Version ") + build::kVersion);
    // This build's website is the reserved default: no links lead to it.
    EXPECT_EQ(view.findChild<QPushButton*>("terms")->isHidden(),
              !AboutSettingsView::isWebsiteConfigured(build::kWebsiteBaseUrl));
}

// In the default English interface the view loads the bundled app icon and logs the success.
// Constructing the view records exactly one screen_view event, named settings_about.
TEST_F(AboutSettingsViewTest, ShowsVersionIconAndReportsItsScreen) {
    AboutSettingsView view(app.components().settingsView().about);
    EXPECT_EQ(view.findChild<QLabel*>("version")->text(), QString("Version ") + build::kVersion);
    EXPECT_FALSE(view.findChild<QLabel*>("appIcon")->pixmap().isNull());
    EXPECT_TRUE(log.contains("✅ AppIcon loaded for About page"));
    EXPECT_THAT(view.findChild<QLabel*>("description")->text().toStdString(),
                testing::HasSubstr("to your Linux desktop"));
    const auto screens = app.events->named("screen_view");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(std::get<std::string>(screens[0].at("screen_name")), "settings_about");
}

// Pointing the resource locator at an empty temporary folder makes the icon file impossible to
// find. The label still gets a non-null pixmap from the fallback symbol, and a warning is logged.
TEST_F(AboutSettingsViewTest, MissingAppIconFallsBackToASymbol) {
    QTemporaryDir empty;
    ResourceLocator::setOverride(empty.path().toStdString());
    AboutSettingsView view(app.components().settingsView().about);
    EXPECT_FALSE(view.findChild<QLabel*>("appIcon")->pixmap().isNull());
    EXPECT_TRUE(log.contains("⚠️ AppIcon not found, using SF Symbol"));
}

} // namespace
} // namespace tavik
