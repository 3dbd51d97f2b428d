// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LanguageManager.h"

#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "support/FakeSystemLanguages.h"
#include "support/Files.h"
#include "support/LogCapture.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using testing::ElementsAre;
using testing::Optional;

class LanguageManagerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString();
        locale = root / "locale";
        // Every table greets in its own words, so a lookup tells which table is active.
        for (const char* code : {"en", "de", "de-CH", "fr", "pt", "zh-Hans", "ar"})
            test::writeFile(locale / code / "strings.json",
                            std::string(R"({"greeting": "hello from )") + code + "\"}");
        // A table outside the locale folder that no language tag may reach.
        test::writeFile(root / "outside" / "strings.json", R"({"greeting": "hello from outside"})");
        notifications.addObserver(NotificationName::languageChanged, [this] { ++posted; });
    }
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

    // The preferences file holds `contents` before the store opens it.
    // The file a new run finds; an earlier run has ended first, writing what it had left.
    void givenPreferences(const std::string& contents) {
        if (store)
            store->flush();
        test::writeFile(root / "prefs.json", contents);
    }

    std::unique_ptr<LanguageManager> makeManager(std::optional<fs::path> tables) {
        store.emplace(root / "prefs.json");
        return std::make_unique<LanguageManager>(*store, system, std::move(tables), notifications);
    }
    std::unique_ptr<LanguageManager> makeManager() { return makeManager(locale); }

    QTemporaryDir temp;
    fs::path root;
    fs::path locale;
    std::optional<PreferencesStore> store;
    test::FakeSystemLanguages system;
    NotificationCenter notifications;
    int posted = 0;
    LogCapture log;
};

TEST_F(LanguageManagerTest, SetLanguagePicksTableAndFallsBack) {
    using L = AppLanguage;
    const struct {
        AppLanguage language;
        std::vector<std::string> preferred;
        const char* greeting;
        const char* line;
        std::optional<std::vector<std::string>> override_;
    } cases[] = {
        {L::german, {}, "hello from de", "✅ Language set to: de", {{"de"}}},
        {L::hindi, {}, "hello from en", "⚠️ Language hi not found, using English", {{"hi"}}},
        {L::system, {"fr-CA", "en-US"}, "hello from fr", "✅ System language set to: fr", {}},
        {L::system, {"de-CH", "de"}, "hello from de-CH", "✅ System language set to: de-CH", {}},
        {L::system, {"pt-BR"}, "hello from pt", "✅ System language set to: pt", {}},
        {L::system, {"zh-Hant-TW"}, "hello from zh-Hans", "✅ System language set to: zh-Hans", {}},
        {L::system, {"zh-TW"}, "hello from zh-Hans", "✅ System language set to: zh-Hans", {}},
        {L::system, {"xx-YY", "C", "de-AT"}, "hello from de", "✅ System language set to: de", {}},
        {L::system, {}, "hello from en", "⚠️ Using fallback language: English", {}},
        {L::system, {"../outside"}, "hello from en", "⚠️ Using fallback language: English", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.language)) + " " + testing::PrintToString(c.preferred));
        system.languages = {}; // nothing matches at creation
        auto manager = makeManager();
        system.languages = c.preferred;
        posted = 0;
        log.clear();

        manager->setLanguage(c.language);

        EXPECT_EQ(manager->currentLanguage(), c.language);
        EXPECT_EQ(manager->localizedString("greeting"), c.greeting);
        EXPECT_THAT(log.lines(), ElementsAre(c.line));
        EXPECT_EQ(store->stringList("AppleLanguages"), c.override_);
        EXPECT_EQ(posted, 1);
    }
}

TEST_F(LanguageManagerTest, ChoosingSystemRemovesTheOverride) {
    auto manager = makeManager();
    manager->setLanguage(AppLanguage::german);
    EXPECT_THAT(store->stringList("AppleLanguages"), Optional(ElementsAre("de")));
    manager->setLanguage(AppLanguage::system);
    EXPECT_FALSE(store->contains("AppleLanguages"));
    EXPECT_FALSE(PreferencesStore(root / "prefs.json").contains("AppleLanguages"));
}

TEST_F(LanguageManagerTest, EveryCallPostsOnce) {
    auto manager = makeManager();
    posted = 0;
    manager->setLanguage(AppLanguage::french);
    manager->setLanguage(AppLanguage::french);
    EXPECT_EQ(posted, 2);
    manager->setLanguage(AppLanguage::system);
    EXPECT_EQ(posted, 3);
}

TEST_F(LanguageManagerTest, WithoutAnyTableKeysShowThemselves) {
    auto manager = makeManager(std::nullopt);
    manager->setLanguage(AppLanguage::german);
    manager->setLanguage(AppLanguage::system);
    EXPECT_THAT(log.lines(), ElementsAre("⚠️ Using main bundle", "⚠️ Using main bundle"));
    EXPECT_EQ(manager->localizedString("greeting"), "greeting");
    EXPECT_EQ(posted, 2);
}

TEST_F(LanguageManagerTest, CreationAppliesAnEarlierChoice) {
    const struct {
        const char* name;
        std::optional<std::string> preferences; // file contents; none: no file
        std::vector<std::string> preferred;
        AppLanguage expected;
        int posts;
        const char* greeting;
    } cases[] = {
        {"override",
         R"({"AppleLanguages": ["de"]})",
         {"fr"},
         AppLanguage::german,
         1,
         "hello from de"},
        {"system list, exact code",
         std::nullopt,
         {"fr", "en"},
         AppLanguage::french,
         1,
         "hello from fr"},
        // No code equals "en-US"; the default tables still follow the desktop.
        {"system list, region tag",
         std::nullopt,
         {"en-US", "en"},
         AppLanguage::system,
         0,
         "hello from en"},
        {"system list, region tag",
         std::nullopt,
         {"fr-CA"},
         AppLanguage::system,
         0,
         "hello from fr"},
        {"only the first entry counts",
         R"({"AppleLanguages": ["xx", "de"]})",
         {},
         AppLanguage::system,
         0,
         "hello from de"},
        {"empty override",
         R"({"AppleLanguages": []})",
         {"de"},
         AppLanguage::system,
         0,
         "hello from en"},
        {"override not all text",
         R"({"AppleLanguages": [1, "de"]})",
         {},
         AppLanguage::system,
         0,
         "hello from en"},
        {"override not a list",
         R"({"AppleLanguages": "de"})",
         {},
         AppLanguage::system,
         0,
         "hello from en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (store)
            store->flush();
        fs::remove(root / "prefs.json");
        if (c.preferences)
            givenPreferences(*c.preferences);
        system.languages = c.preferred;
        posted = 0;

        auto manager = makeManager();

        EXPECT_EQ(manager->currentLanguage(), c.expected);
        EXPECT_EQ(posted, c.posts);
        EXPECT_EQ(manager->localizedString("greeting"), c.greeting);
    }
}

TEST_F(LanguageManagerTest, ArabicLaysOutRightToLeft) {
    auto manager = makeManager();
    manager->setLanguage(AppLanguage::arabic);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    manager->setLanguage(AppLanguage::german);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    system.languages = {"ar-EG"};
    manager->setLanguage(AppLanguage::system);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // Arabic without its table shows English, left to right.
    fs::remove_all(locale / "ar");
    manager->setLanguage(AppLanguage::arabic);
    EXPECT_EQ(manager->localizedString("greeting"), "hello from en");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(LanguageManagerTest, LooksUpAfreshAfterEverySwitch) {
    auto manager = makeManager();
    manager->setLanguage(AppLanguage::german);
    EXPECT_EQ(manager->localizedString("greeting"), "hello from de");
    EXPECT_EQ(manager->localizedString("no_such_key"), "no_such_key");
    manager->setLanguage(AppLanguage::french);
    EXPECT_EQ(manager->localizedString("greeting"), "hello from fr");
    EXPECT_EQ(manager->activeTableCode(), "fr");
}

} // namespace
} // namespace tavik
