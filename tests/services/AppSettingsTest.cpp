// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AppSettings.h"

#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "support/FakeSystemLanguages.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <sstream>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LogCapture;
using testing::ElementsAre;
using testing::Optional;
using Status = LaunchAtLoginManager::DirectStatus;

// Settings on a temporary XDG config home, with the real preferences file, autostart
// entry and language manager, a fixed list of desktop languages, and a recorded
// appearance.
class AppSettingsTest : public testing::Test {
protected:
    // Writes string tables for "en", "de" and "fr" under the temporary locale directory that
    // makeSettings later hands to the language manager, so the "ok" key reads "OK", "Okay" or the
    // French text depending on the language chosen. It then registers counting observers on the
    // shared notification center before any settings exist, so posts made during construction are
    // counted too.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        locale = fs::path(temp.path().toStdString()) / "share" / "locale";
        test::writeFile(locale / "en" / "strings.json", R"({"ok": "OK"})");
        test::writeFile(locale / "de" / "strings.json", R"({"ok": "Okay"})");
        test::writeFile(locale / "fr" / "strings.json", R"({"ok": "D’accord"})");
        // The loop variable is captured by value, so each of the three observers counts under its
        // own notification name.
        for (const auto type :
             {NotificationName::soundPackChanged, NotificationName::menuBarAppearanceChanged,
              NotificationName::languageChanged})
            notifications.addObserver(type, [this, type] { ++posts[type.name]; });
        // The hotkey notification carries a TypingHotkeyChange, so this observer both counts the
        // post and keeps its hotkey, letting tests check the payload sequence such as "⌃⌥T"
        // followed by nullopt.
        notifications.addObserver(NotificationName::typingHotkeyChanged,
                                  [this](const TypingHotkeyChange& change) {
                                      ++posts[NotificationName::typingHotkeyChanged.name];
                                      hotkeyPosts.push_back(change.hotkey);
                                  });
    }

    // The file a new run finds; an earlier run has ended first, writing what it had left.
    void givenPreferences(const json& values) {
        // The previous store writes what it still holds before the file is replaced here, so those
        // pending changes end up underneath the new contents rather than in the file the next run
        // reads.
        if (store)
            store->flush();
        test::writeFile(preferencesFile, values.dump());
    }
    void givenAutostartEntry(const std::string& contents) { test::writeFile(entry, contents); }
    // The file as it is once the changes still waiting are written.
    json storedPreferences() {
        // Without this flush the file could lack changes the settings made through the store that
        // have not been written yet.
        if (store)
            store->flush();
        return json::parse(test::readFile(preferencesFile));
    }
    // Looks the name up with find instead of operator[], so asking about a notification never
    // posted returns 0 without adding an entry to posts.
    int postCount(const QString& name) const {
        const auto it = posts.find(name);
        return it == posts.end() ? 0 : it->second;
    }

    // A fresh start: a new store on the same file and no language manager yet. Settings
    // made before must not be used afterwards.
    std::unique_ptr<AppSettings> makeSettings() {
        // The old manager was built on the previous store, so it is dropped before that store is
        // replaced; the next one is created only when the new settings ask for a language.
        languages.reset();
        // emplace destroys the previous store and opens a new one on the same file, which is what
        // a new process would see.
        store.emplace(preferencesFile);
        // The language callback creates the manager lazily on its first call, so the manager
        // exists only once AppSettings has read the stored values and applies a language (see
        // StoredLanguageWinsOverTheManagersOwnChoice); later calls reuse it.
        return std::make_unique<AppSettings>(AppSettings::Services{
            *store,
            notifications,
            [this](AppLanguage language) {
                if (!languages)
                    languages.emplace(*store, systemLanguages, locale, notifications);
                languages->setLanguage(language);
            },
            [this](bool launch) { return launchAtLogin.applyDirectPreference(launch); },
            [this](AppAppearance appearance) { applied.push_back(appearance); },
        });
    }

    // Declared first because the members below use its path; members initialize in declaration
    // order.
    QTemporaryDir temp;
    // Points XDG_CONFIG_HOME into the temporary directory for the fixture's lifetime, so the
    // default paths computed next resolve inside it.
    test::ScopedEnvironment xdg{"XDG_CONFIG_HOME", temp.path().toUtf8()};
    // Computed after xdg has set the variable; FirstRunUsesAndWritesTheDefaults checks it ends in
    // tavik/preferences.json under the temporary directory.
    const fs::path preferencesFile = PreferencesStore::defaultPath().value();
    // The autostart entry path is resolved the same way, after the environment change.
    const fs::path entry = LaunchAtLoginManager::defaultEntryPath().value();
    fs::path locale;
    // Gives the language manager a fixed list of desktop languages.
    test::FakeSystemLanguages systemLanguages;
    NotificationCenter notifications;
    // The number of posts of each notification, by name.
    std::map<QString, int> posts;
    // What each "TypingHotkeyChanged" carried.
    std::vector<std::optional<std::string>> hotkeyPosts;
    // Appearances passed to the apply callback, in call order; it stays empty until queued events
    // are processed.
    std::vector<AppAppearance> applied;
    // Writes the autostart entry with "/usr/bin/tavik" as its command, which the Exec line check
    // expects.
    LaunchAtLoginManager launchAtLogin{entry, "/usr/bin/tavik"};
    // Empty until the first makeSettings, which is why givenPreferences and storedPreferences
    // check it before flushing.
    std::optional<PreferencesStore> store;
    std::optional<LanguageManager> languages;
    // Captures log lines from fixture construction on, so the lines from settings construction are
    // included.
    LogCapture log;
};

TEST_F(AppSettingsTest, FirstRunUsesAndWritesTheDefaults) {
    // Guards that the test writes only inside the temporary directory and never touches a real
    // configuration.
    ASSERT_EQ(preferencesFile, fs::path(temp.path().toStdString()) / "tavik/preferences.json");
    auto settings = makeSettings();

    EXPECT_EQ(settings->selectedSoundPackID(), "NovelKeys-cream");
    EXPECT_EQ(settings->volume(), 0.6);
    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_TRUE(settings->isTavikEnabled());
    EXPECT_FALSE(settings->showAppNameInMenuBar());
    EXPECT_EQ(settings->menuBarIconOpacity(), 1.0);
    EXPECT_EQ(settings->outputDevice(), "System Default");
    EXPECT_EQ(settings->appAppearance(), AppAppearance::system);
    EXPECT_EQ(settings->appLanguage(), AppLanguage::system);
    EXPECT_FALSE(settings->isBackgroundModeEnabled());
    EXPECT_FALSE(settings->playKeyReleaseSounds());
    EXPECT_FALSE(settings->varyKeystrokes());
    EXPECT_EQ(settings->globalHotkey(), std::nullopt);

    // Only what construction writes is in the file; everything else reads as absent.
    EXPECT_EQ(
        storedPreferences(),
        json({{"volume", 0.6}, {"launchAtLogin", true}, {"hasMigratedLegacyDefaultHotkey", true}}));
    // Launch at login is on, so the autostart entry was written.
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::enabled);
    EXPECT_THAT(test::readFile(entry), testing::HasSubstr("\nExec=\"/usr/bin/tavik\"\n"));

    // The default volume line comes before the language line, so the volume is settled before the
    // language callback runs.
    EXPECT_THAT(log.lines(), ElementsAre("📊 Set default volume to Medium: 0.6 and saved to "
                                         "UserDefaults",
                                         "⚠️ Using fallback language: English"));
    // The single languageChanged post comes from the manager created during construction; no other
    // notification is posted on a first run.
    EXPECT_EQ(postCount("languageChanged"), 1);
    EXPECT_EQ(postCount("SoundPackChanged") + postCount("menuBarAppearanceChanged") +
                  postCount("TypingHotkeyChanged"),
              0);

    // The appearance is applied from the event loop, not during construction.
    EXPECT_TRUE(applied.empty());
    // Runs the queued call that applies the appearance; before this the callback has not been
    // invoked.
    QCoreApplication::processEvents();
    EXPECT_THAT(applied, ElementsAre(AppAppearance::system));
}

TEST_F(AppSettingsTest, InstallationFromBeforeLaunchAtLoginDoesNotStartAtLogin) {
    // A file with a volume but no launchAtLogin key is treated as an existing installation, so the
    // option stays off and is stored as false.
    givenPreferences({{"volume", 0.3}});
    givenAutostartEntry("[Desktop Entry]\nType=Application\nExec=tavik\n");

    auto settings = makeSettings();

    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(storedPreferences()["launchAtLogin"], false);
    // The leftover autostart entry is removed to match the stored false.
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::disabled);
    EXPECT_EQ(log.lines().front(), "📊 Loaded volume from UserDefaults: 0.3");
}

TEST_F(AppSettingsTest, AnUnusablePreferencesFileIsNoFirstRun) {
    // Broken or unreadable, the file shows an earlier run: launch at login stays off.
    for (const std::string contents :
         {"{\"volume\": 0.", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"}) {
        // Labels failures with the file contents, since both cases run the same checks.
        SCOPED_TRACE(contents);
        // Removing the directory starts each case without the previous run's file.
        fs::remove_all(preferencesFile.parent_path());
        test::writeFile(preferencesFile, contents);
        auto settings = makeSettings();
        EXPECT_FALSE(settings->launchAtLogin());
        EXPECT_FALSE(fs::exists(entry));
    }
    fs::remove_all(preferencesFile.parent_path());
    // A directory at the file's path exists but cannot be read as a file, a third way to get an
    // unusable file.
    fs::create_directories(preferencesFile); // exists, cannot be read
    EXPECT_FALSE(makeSettings()->launchAtLogin());
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AppSettingsTest, StartRestoresAnEntryRemovedBehindItsBack) {
    // launchAtLogin is stored as true but no entry exists, so construction writes it again.
    givenPreferences({{"volume", 0.6}, {"launchAtLogin", true}});
    auto settings = makeSettings();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::enabled);
}

TEST_F(AppSettingsTest, EntrySwitchedOffByTheDesktopNeedsApproval) {
    givenPreferences({{"volume", 0.6}, {"launchAtLogin", true}});
    // An entry with Hidden=true is kept as it is; the status reports needsApproval rather than
    // enabled, and the file is not rewritten.
    const std::string switchedOff = "[Desktop Entry]\nExec=tavik\nHidden=true\n";
    givenAutostartEntry(switchedOff);
    auto settings = makeSettings();
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::needsApproval);
    EXPECT_EQ(test::readFile(entry), switchedOff);
}

// Values outside their usual range, such as volume 1.7 and opacity -0.5, are loaded unchanged.
TEST_F(AppSettingsTest, LoadsStoredValuesAsTheyAre) {
    givenPreferences({{"selectedSoundPackID", "Gateron-blue"},
                      {"volume", 1.7},
                      {"launchAtLogin", false},
                      {"isTavikEnabled", false},
                      {"showAppNameInMenuBar", true},
                      {"menuBarIconOpacity", -0.5},
                      {"outputDevice", "3735928559"},
                      {"appAppearance", "Dark"},
                      {"appLanguage", "Deutsch"},
                      {"isBackgroundModeEnabled", true},
                      {"playKeyReleaseSounds", true},
                      {"varyKeystrokes", true},
                      {"globalHotkey", "⌃⌥T"}});

    auto settings = makeSettings();

    EXPECT_EQ(settings->selectedSoundPackID(), "Gateron-blue");
    EXPECT_EQ(settings->volume(), 1.7);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_FALSE(settings->isTavikEnabled());
    EXPECT_TRUE(settings->showAppNameInMenuBar());
    EXPECT_EQ(settings->menuBarIconOpacity(), -0.5);
    // The device is stored as text and returned as the same text without being interpreted.
    EXPECT_EQ(settings->outputDevice(), "3735928559");
    EXPECT_EQ(settings->appAppearance(), AppAppearance::dark);
    EXPECT_EQ(settings->appLanguage(), AppLanguage::german);
    EXPECT_TRUE(settings->isBackgroundModeEnabled());
    EXPECT_TRUE(settings->playKeyReleaseSounds());
    EXPECT_TRUE(settings->varyKeystrokes());
    EXPECT_THAT(settings->globalHotkey(), Optional(std::string("⌃⌥T")));
    // The manager exists here because construction applied the stored "Deutsch" through the
    // language callback; its table gives "Okay".
    EXPECT_EQ(languages->currentLanguage(), AppLanguage::german);
    EXPECT_EQ(languages->localizedString("ok"), "Okay");
    EXPECT_EQ(log.lines().front(), "📊 Loaded volume from UserDefaults: 1.7");
    // The stored dark appearance reaches the apply callback only once queued events run.
    QCoreApplication::processEvents();
    EXPECT_THAT(applied, ElementsAre(AppAppearance::dark));
}

TEST_F(AppSettingsTest, LoadedVolumeIsLoggedAsANumber) {
    for (const auto& [stored, text] :
         {std::pair{json(1), "1.0"}, std::pair{json(0.25), "0.25"}, std::pair{json(1e-05), "1e-05"},
          std::pair{json(0.1 + 0.2), "0.30000000000000004"}}) {
        givenPreferences({{"volume", stored}});
        // Clears earlier runs' lines so front() is the line of this run's construction.
        log.clear();
        auto settings = makeSettings();
        EXPECT_EQ(log.lines().front(), std::string("📊 Loaded volume from UserDefaults: ") + text);
    }
}

TEST_F(AppSettingsTest, WrongTypesAndUnknownRawValuesFallBack) {
    // Each key holds a value of the wrong type or, for appAppearance and appLanguage, a lowercase
    // or short text that matches no stored name.
    givenPreferences({{"selectedSoundPackID", 7},
                      {"volume", "loud"},
                      {"launchAtLogin", "yes"},
                      {"isTavikEnabled", 0},
                      {"showAppNameInMenuBar", "true"},
                      {"menuBarIconOpacity", true},
                      {"outputDevice", json::array({"1"})},
                      {"appAppearance", "dark"},
                      {"appLanguage", "en"},
                      {"isBackgroundModeEnabled", 1}});

    auto settings = makeSettings();

    EXPECT_EQ(settings->selectedSoundPackID(), "NovelKeys-cream");
    EXPECT_EQ(settings->volume(), 0.6);
    // A volume of the wrong type is replaced by 0.6 and written back, as the log line states.
    EXPECT_EQ(storedPreferences()["volume"], 0.6);
    EXPECT_EQ(log.lines().front(), "📊 Set default volume to Medium: 0.6 and saved to UserDefaults");
    // A value of any type under "volume" marks an existing installation.
    EXPECT_FALSE(settings->launchAtLogin());
    // A stored 0 does not turn this option off; unlike the two keys below, isTavikEnabled falls
    // back to its default for a number.
    EXPECT_TRUE(settings->isTavikEnabled());
    EXPECT_EQ(settings->menuBarIconOpacity(), 1.0);
    EXPECT_EQ(settings->outputDevice(), "System Default");
    EXPECT_EQ(settings->appAppearance(), AppAppearance::system);
    EXPECT_EQ(settings->appLanguage(), AppLanguage::system);
    // These two convert numbers and texts (see below).
    EXPECT_TRUE(settings->showAppNameInMenuBar());
    EXPECT_TRUE(settings->isBackgroundModeEnabled());
}

TEST_F(AppSettingsTest, MenuBarNameAndBackgroundModeConvertNumbersAndTexts) {
    // 1, "YES", "true" and "1" count as true; 0, "NO", the empty text and an empty array count as
    // false.
    const std::pair<json, bool> cases[] = {
        {true, true}, {1, true},     {"YES", true}, {"true", true}, {"1", true},
        {0, false},   {"NO", false}, {"", false},   {false, false}, {json::array(), false},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.dump());
        // Each case starts a fresh run with the same value under both keys.
        givenPreferences({{"volume", 0.6},
                          {"showAppNameInMenuBar", stored},
                          {"isBackgroundModeEnabled", stored}});
        auto settings = makeSettings();
        EXPECT_EQ(settings->showAppNameInMenuBar(), expected);
        EXPECT_EQ(settings->isBackgroundModeEnabled(), expected);
    }
}

TEST_F(AppSettingsTest, LanguageIsStoredByItsOwnName) {
    // The language is stored by its own name, here "English", not by a code such as "en".
    givenPreferences({{"volume", 0.6}, {"appLanguage", "English"}});
    EXPECT_EQ(makeSettings()->appLanguage(), AppLanguage::english);
}

TEST_F(AppSettingsTest, StoredLanguageWinsOverTheManagersOwnChoice) {
    // "AppleLanguages" holds the override left by the last run; the stored appLanguage is applied
    // after it.
    givenPreferences({{"volume", 0.6}, {"AppleLanguages", {"fr"}}, {"appLanguage", "Deutsch"}});
    auto settings = makeSettings();
    // The manager is created after the stored values are read, applies the override of
    // the last run, and is then told the stored language.
    EXPECT_THAT(log.lines(), ElementsAre("📊 Loaded volume from UserDefaults: 0.6",
                                         "✅ Language set to: fr", "✅ Language set to: de"));
    // One post for French and one for German, following the two log lines.
    EXPECT_EQ(postCount("languageChanged"), 2);
    EXPECT_EQ(languages->localizedString("ok"), "Okay");
}

TEST_F(AppSettingsTest, LegacyDefaultHotkeyIsRemovedOnce) {
    // "⇧⌘K" is the one hotkey the migration removes; the flag it writes keeps the removal from
    // running again.
    givenPreferences({{"volume", 0.6}, {"globalHotkey", "⇧⌘K"}});
    auto settings = makeSettings();
    EXPECT_EQ(settings->globalHotkey(), std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("globalHotkey"));
    EXPECT_EQ(storedPreferences()["hasMigratedLegacyDefaultHotkey"], true);
    EXPECT_EQ(log.count("🔄 Removed legacy default hotkey ⇧⌘K to prevent accidental toggles"), 1);
    // The removal posts no TypingHotkeyChanged.
    EXPECT_EQ(postCount("TypingHotkeyChanged"), 0);

    // Recorded on purpose afterwards, the same combination survives later starts.
    settings->setGlobalHotkey("⇧⌘K");
    // The old settings are destroyed before makeSettings replaces the store they use.
    settings.reset();
    // Cleared so the check below only sees the second run, in which the flag skips the migration.
    log.clear();
    settings = makeSettings();
    EXPECT_THAT(settings->globalHotkey(), Optional(std::string("⇧⌘K")));
    EXPECT_FALSE(log.contains("🔄"));
}

TEST_F(AppSettingsTest, MigrationKeepsAnyOtherHotkey) {
    // Only the exact text "⇧⌘K" is removed; a lowercase letter or another modifier order is kept,
    // and the flag is written anyway.
    for (const char* hotkey : {"⌃⌥T", "⇧⌘k", "⌘⇧K"}) {
        givenPreferences({{"volume", 0.6}, {"globalHotkey", hotkey}});
        auto settings = makeSettings();
        EXPECT_THAT(settings->globalHotkey(), Optional(std::string(hotkey)));
        EXPECT_EQ(storedPreferences()["hasMigratedLegacyDefaultHotkey"], true);
    }
    EXPECT_FALSE(log.contains("🔄"));
}

TEST_F(AppSettingsTest, EveryAssignmentStoresAndNotifiesAlsoWhenUnchanged) {
    auto settings = makeSettings();
    auto& s = *settings;
    const struct {
        const char* property;
        std::function<void()> assignCurrentValue;
        json stored;
        const char* notification; // or none
    } cases[] = {
        {"selectedSoundPackID", [&] { s.setSelectedSoundPackID(s.selectedSoundPackID()); },
         "NovelKeys-cream", "SoundPackChanged"},
        {"volume", [&] { s.setVolume(s.volume()); }, 0.6, nullptr},
        {"launchAtLogin", [&] { s.setLaunchAtLogin(s.launchAtLogin()); }, true, nullptr},
        {"isTavikEnabled", [&] { s.setIsTavikEnabled(s.isTavikEnabled()); }, true, nullptr},
        {"showAppNameInMenuBar", [&] { s.setShowAppNameInMenuBar(s.showAppNameInMenuBar()); },
         false, "menuBarAppearanceChanged"},
        {"menuBarIconOpacity", [&] { s.setMenuBarIconOpacity(s.menuBarIconOpacity()); }, 1.0,
         "menuBarAppearanceChanged"},
        {"outputDevice", [&] { s.setOutputDevice(s.outputDevice()); }, "System Default", nullptr},
        {"appAppearance", [&] { s.setAppAppearance(s.appAppearance()); }, "System", nullptr},
        {"appLanguage", [&] { s.setAppLanguage(s.appLanguage()); }, "System", "languageChanged"},
        {"isBackgroundModeEnabled",
         [&] { s.setIsBackgroundModeEnabled(s.isBackgroundModeEnabled()); }, false, nullptr},
        {"playKeyReleaseSounds", [&] { s.setPlayKeyReleaseSounds(s.playKeyReleaseSounds()); },
         false, nullptr},
        {"varyKeystrokes", [&] { s.setVaryKeystrokes(s.varyKeystrokes()); }, false, nullptr},
    };
    // Counts objectWillChange emissions and records each settingChanged name, both expected for
    // unchanged assignments too.
    int willChange = 0;
    std::vector<QString> changed;
    QObject::connect(&s, &AppSettings::objectWillChange, [&] { ++willChange; });
    QObject::connect(&s, &AppSettings::settingChanged,
                     [&](const QString& property) { changed.push_back(property); });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // Reset for each case so counts from the previous property do not carry over.
        posts.clear();
        willChange = 0;
        changed.clear();

        // Assigning twice shows that the second assignment of an identical value still stores,
        // emits and posts.
        c.assignCurrentValue();
        c.assignCurrentValue();

        EXPECT_EQ(storedPreferences()[c.property], c.stored);
        EXPECT_EQ(willChange, 2);
        EXPECT_THAT(changed, ElementsAre(c.property, c.property));
        // Cases with a notification expect exactly two posts of it; every other case expects none.
        int expectedPosts = 0;
        if (c.notification) {
            EXPECT_EQ(postCount(c.notification), 2);
            expectedPosts = 2;
        }
        // Summing every counter also catches a post of a notification other than the expected one.
        int allPosts = 0;
        for (const auto& [name, count] : posts)
            allPosts += count;
        EXPECT_EQ(allPosts, expectedPosts);
    }
}

TEST_F(AppSettingsTest, StatusIsPublishedButNeverStored) {
    auto settings = makeSettings();
    int willChange = 0;
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++willChange; });
    // The system status is kept in memory and announced through objectWillChange, but not written
    // to the file.
    settings->setLaunchAtLoginSystemStatus(Status::failed);
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::failed);
    EXPECT_EQ(willChange, 1);
    EXPECT_FALSE(storedPreferences().contains("launchAtLoginSystemStatus"));
}

TEST_F(AppSettingsTest, LaunchAtLoginAssignmentOnlyStoresTheWish) {
    auto settings = makeSettings();
    ASSERT_TRUE(fs::exists(entry));
    // Setting false only stores the choice; the entry stays and the status still reads enabled.
    settings->setLaunchAtLogin(false);
    EXPECT_EQ(storedPreferences()["launchAtLogin"], false);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(settings->launchAtLoginSystemStatus(), Status::enabled);
}

TEST_F(AppSettingsTest, AssignedValuesSurviveARestart) {
    auto settings = makeSettings();
    settings->setSelectedSoundPackID("CherryMX-black");
    settings->setVolume(0.3);
    settings->setIsTavikEnabled(false);
    settings->setShowAppNameInMenuBar(true);
    settings->setMenuBarIconOpacity(0.5);
    settings->setOutputDevice("42");
    settings->setAppAppearance(AppAppearance::light);
    settings->setAppLanguage(AppLanguage::french);
    settings->setIsBackgroundModeEnabled(true);

    // The new settings read every value back from the file through a new store.
    settings = makeSettings();
    EXPECT_EQ(settings->selectedSoundPackID(), "CherryMX-black");
    EXPECT_EQ(settings->volume(), 0.3);
    EXPECT_FALSE(settings->isTavikEnabled());
    EXPECT_TRUE(settings->showAppNameInMenuBar());
    EXPECT_EQ(settings->menuBarIconOpacity(), 0.5);
    EXPECT_EQ(settings->outputDevice(), "42");
    EXPECT_EQ(settings->appAppearance(), AppAppearance::light);
    EXPECT_EQ(settings->appLanguage(), AppLanguage::french);
    EXPECT_TRUE(settings->isBackgroundModeEnabled());
    // Stored names are the display texts, "Français" and "Light", not enum names.
    EXPECT_EQ(storedPreferences()["appLanguage"], "Français");
    EXPECT_EQ(storedPreferences()["appAppearance"], "Light");
}

TEST_F(AppSettingsTest, AppearanceIsAppliedFromTheEventLoop) {
    auto settings = makeSettings();
    QCoreApplication::processEvents();
    applied.clear();

    // The assignment stores at once but applies the appearance only from the event loop.
    settings->setAppAppearance(AppAppearance::dark);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(storedPreferences()["appAppearance"], "Dark");
    QCoreApplication::processEvents();
    EXPECT_THAT(applied, ElementsAre(AppAppearance::dark));

    // A switch still queued when the settings go away is dropped.
    settings->setAppAppearance(AppAppearance::light);
    settings.reset();
    QCoreApplication::processEvents();
    EXPECT_THAT(applied, ElementsAre(AppAppearance::dark));
}

TEST_F(AppSettingsTest, LanguageAssignmentSwitchesTheTables) {
    auto settings = makeSettings();
    posts.clear();
    // Storing German also writes "AppleLanguages" as ["de"] and switches the manager's table.
    settings->setAppLanguage(AppLanguage::german);
    EXPECT_EQ(storedPreferences()["appLanguage"], "Deutsch");
    EXPECT_EQ(storedPreferences()["AppleLanguages"], json::array({"de"}));
    EXPECT_EQ(languages->currentLanguage(), AppLanguage::german);
    EXPECT_EQ(languages->localizedString("ok"), "Okay");
    EXPECT_EQ(postCount("languageChanged"), 1);

    // Going back to the system language removes "AppleLanguages", and the strings come from the
    // English table, as in the first-run fallback.
    settings->setAppLanguage(AppLanguage::system);
    EXPECT_FALSE(storedPreferences().contains("AppleLanguages"));
    EXPECT_EQ(languages->localizedString("ok"), "OK");
}

TEST_F(AppSettingsTest, GlobalHotkeyReadsAndWritesTheStoreEveryTime) {
    auto settings = makeSettings();

    settings->setGlobalHotkey("⌃⌥T");
    EXPECT_EQ(storedPreferences()["globalHotkey"], "⌃⌥T");
    EXPECT_THAT(settings->globalHotkey(), Optional(std::string("⌃⌥T")));

    // A value written to the store directly is returned at once, since the getter reads the store
    // on each call.
    store->setString("globalHotkey", "⌘J"); // written by someone else
    EXPECT_THAT(settings->globalHotkey(), Optional(std::string("⌘J")));

    // nullopt removes the key from the file instead of storing an empty value.
    settings->setGlobalHotkey(std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("globalHotkey"));
    EXPECT_EQ(settings->globalHotkey(), std::nullopt);

    // Only the two assignments posted; the direct store write did not.
    EXPECT_THAT(hotkeyPosts, ElementsAre(Optional(std::string("⌃⌥T")), std::nullopt));
}

} // namespace
} // namespace tavik
