// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "BuildConfig.h"
#include "TestConfig.h"
#include "app/EmphasizedMenuItemStyle.h"
#include "platform/PreferencesStore.h"
#include "platform/StagingFolder.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/BackgroundModeDetector.h"
#include "services/UpdateChecker.h"
#include "support/FakeApplication.h"
#include "support/FakeFeedFetches.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// macOS key codes used below.
constexpr int kKeyA = 0;

// One complete application on fakes (see FakeApplication), started by the delegate.
class AppDelegateTest : public testing::Test {
protected:
    // The delegate is destroyed first, while the fake application's components it uses still
    // exist. Only then are the registered hotkeys forgotten.
    void TearDown() override {
        delegate.reset();
        app.forgetHotkeys();
    }

    // Seeds the preferences before the settings are created by the start-up.
    void storePreference(const std::string& key, const std::string& value) {
        // These only write to the fake preference store. The settings object reads them when a
        // later launch builds it.
        app.preferences().setString(key, value);
    }
    void storePreference(const std::string& key, bool value) {
        app.preferences().setBool(key, value);
    }
    void storePreference(const std::string& key, double value) {
        app.preferences().setDouble(key, value);
    }

    AppSettings& settings() { return app.settings(); }
    HotkeyManager& hotkeys() { return app.hotkeys(); }

    // Assigning to delegate builds the new delegate before destroying the old one. Tests that
    // launch repeatedly reset it first when the old one must go beforehand.
    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>(app.components());
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    // Looks only among the top-level menu's actions, matching on the exact title. Callers
    // dereference the result, so a missing title would crash the test rather than fail it.
    QMenu* submenu(const QString& title) {
        for (QAction* action : delegate->menu()->actions())
            if (action->menu() && action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Separators come out as "---" so expectations can show where groups split.
    std::vector<std::string> texts(QMenu* menu) {
        std::vector<std::string> result;
        for (QAction* action : menu->actions())
            result.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return result;
    }
    QAction* item(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Returns the texts of checked actions in menu order; with nothing checked, the vector is
    // empty.
    std::vector<std::string> checked(QMenu* menu) {
        std::vector<std::string> result;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                result.push_back(action->text().toStdString());
        return result;
    }

    // These references bind to the fake application's members when the fixture is built. They stay
    // valid as long as app, which outlives every test body.
    test::FakeApplication app;
    test::LogCapture log;
    test::ManualClock& clock = app.clock;
    test::RecordingShell& shell = app.shell;
    std::shared_ptr<test::RecordingAnalytics>& events = app.events;
    FakeKeyEventSource& keySource = app.keySource;
    FakeInputAccess& access = app.access;
    KeyboardMonitor& keyboard = app.keyboard;
    SoundPackLoader& loader = app.loader;
    NotificationCenter& notifications = app.notifications;
    test::FakeFetches& fetches = app.fetches;
    std::unique_ptr<AppDelegate> delegate;
};

// Each milestone is searched from the previous match onward, so each must come after the one
// before it. Other lines may fall in between.
TEST_F(AppDelegateTest, StartUpLogsItsStepsInOrderAndPlaysKeys) {
    launch();
    const auto lines = log.lines();
    const std::vector<std::string> milestones = {"🚀 Application launching...",
                                                 "✅ This is the only instance of Tavik running",
                                                 "🔧 Initializing app...",
                                                 "✅ Sound packs loaded successfully",
                                                 "✅ Keyboard monitoring started",
                                                 "🏥 Starting health check timer (checks every 60s)",
                                                 "✅ Tavik initialized successfully!",
                                                 "✅ Input Monitoring permission already granted"};
    auto position = lines.begin();
    for (const auto& milestone : milestones) {
        position = std::find(position, lines.end(), milestone);
        ASSERT_NE(position, lines.end()) << "missing or out of order: " << milestone;
    }
    EXPECT_TRUE(delegate->hasCompletedInitialization());
    EXPECT_EQ(events->count("app_launch"), 1);
    // No tray runs here: the icon is shown anyway, to be embedded once a tray starts.
    ASSERT_TRUE(delegate->statusItem());
    EXPECT_TRUE(delegate->statusItem()->isVisible());
    EXPECT_TRUE(
        log.contains("⚠️ No system tray is available yet; the icon appears when one starts"));

    // Two presses send only one first_key_press and one app_active event; neither repeats.
    keySource.keyDown(kKeyA);
    keySource.keyUp(kKeyA);
    keySource.keyDown(kKeyA);
    EXPECT_EQ(events->count("first_key_press"), 1);
    EXPECT_EQ(events->count("app_active"), 1);
}

// Runs once per value, with the two switches set opposite to each other. Before each run, the old
// delegate and settings are dropped so the next launch reads the preferences afresh.
TEST_F(AppDelegateTest, StartUpHandsTheStoredSoundSwitchesToTheEngine) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        delegate.reset();
        app.forgetSettings();
        storePreference("playKeyReleaseSounds", on);
        storePreference("varyKeystrokes", !on);
        launch();
        EXPECT_EQ(app.engine().playsKeyReleaseSounds(), on);
        EXPECT_EQ(app.engine().variesKeystrokes(), !on);
    }
}

TEST_F(AppDelegateTest, StartUpLogPlacesThePermissionChecksAsBefore) {
    launch();
    // The output device's lines come from the setup queue and may fall anywhere between
    // the main thread's; the order judged here is the main thread's.
    auto lines = log.lines();
    std::erase_if(lines, [](const std::string& line) {
        return line.starts_with("🔊 Setting output device to system default") ||
               line.starts_with("   Using system default device ID: ") ||
               line.starts_with("⚠️ Could not get system default device") ||
               line.starts_with("✅ Output device reset to system default") ||
               line.starts_with("✅ AudioEngine restarted with new output device");
    });
    const std::string check = "🔑 Input Monitoring permission check:";
    // Three checks: key capture's start, the menu, then onboarding after the start-up.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), check), 3);
    const auto menu = std::find(lines.begin(), lines.end(),
                                "🎨 Creating Enable Tavik menu icon - isEnabled: true");
    // Searching from the menu's line ensures that the pack line found is the one written while
    // that menu was built.
    const auto lastPack =
        std::find(menu, lines.end(), "  ✓ NovelKeys → Cream (ID: NovelKeys-cream) SELECTED");
    ASSERT_NE(lastPack, lines.end());
    // The menu asks for the permission after its sound-pack submenu, not before its
    // first item.
    EXPECT_EQ(*std::prev(menu), "✅ Menu bar icon set from MenuBarIcon (color mode)");
    // The menu's permission check comes right after its last sound-pack line.
    EXPECT_EQ(*std::next(lastPack), check);
    const auto initialised = std::find(lastPack, lines.end(), "✅ Tavik initialized successfully!");
    ASSERT_NE(initialised, lines.end());
    // The third check directly follows the initialisation message; that is the onboarding check.
    EXPECT_EQ(*std::next(initialised), check);
}

// One stored selection: the text written to preferences, the pack ID it must resolve to, and a log
// line that proves which route was taken.
struct SelectionCase {
    std::string stored;
    std::string expected;
    const char* logged;
};

class AppDelegateSelectionTest : public AppDelegateTest,
                                 public testing::WithParamInterface<SelectionCase> {};

// The resolved ID is written back to the preferences, not just used, and the engine has that same
// pack loaded.
TEST_P(AppDelegateSelectionTest, LegacyAndMissingSelectionsResolveToAShippedPack) {
    const SelectionCase& c = GetParam();
    storePreference("selectedSoundPackID", c.stored);
    launch();
    EXPECT_EQ(settings().selectedSoundPackID(), c.expected);
    EXPECT_EQ(app.preferences().string("selectedSoundPackID"), c.expected);
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    ASSERT_TRUE(app.engine().currentSoundPack());
    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, c.expected);
}

// A "keyboard-"-prefixed ID is migrated to the bare pack ID. A name that matches no pack falls
// back to Alps-clicky.
INSTANTIATE_TEST_SUITE_P(
    StoredSelections, AppDelegateSelectionTest,
    testing::Values(SelectionCase{"keyboard-NovelKeys-cream", "NovelKeys-cream",
                                  "🔄 Migrated ID to: NovelKeys-cream"},
                    SelectionCase{"Retired Pack", "Alps-clicky",
                                  "✅ Fallback: Loaded Alps Clicky (ID: Alps-clicky)"}));

// Packs in the user's folder are listed under "Others" after the built-in ones and follow
// the folder while the program runs; a selected one that vanishes falls back.
TEST_F(AppDelegateTest, UserPacksFollowTheirFolderWhileRunning) {
    namespace fs = std::filesystem;
    // Pointing XDG_DATA_HOME into the fake application's temporary folder makes the user packs
    // live under data/tavik/SoundPacks inside it.
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME",
                                           app.temp.filePath("data").toLocal8Bit());
    const fs::path userPacks = fs::path(app.temp.path().toStdString()) / "data/tavik/SoundPacks";
    // Copies a shipped pack into a staging folder and swaps the 12-character "Apex Pro TKL" in
    // config.json for the new name. One rename then moves the finished folder in, so the pack
    // never appears half-copied.
    const auto install = [&](const std::string& folder, const std::string& name) {
        const fs::path staging = fs::path(app.temp.path().toStdString()) / "staging";
        fs::copy(fs::path(test::kBuildShareDir) / "SoundPacks/Apex-Pro-TKL", staging,
                 fs::copy_options::recursive);
        std::string config = test::readFile(staging / "config.json");
        config.replace(config.find("Apex Pro TKL"), 12, name);
        test::writeFile(staging / "config.json", config);
        fs::create_directories(userPacks);
        fs::rename(staging, userPacks / folder);
    };
    // Drops every item before the "Others" header, leaving that header and the packs under it.
    const auto packItems = [&] {
        std::vector<std::string> items = texts(submenu("Sound Pack"));
        items.erase(items.begin(), std::find(items.begin(), items.end(), "Others"));
        return items;
    };
    install("my-pack", "My Pack");
    // A user folder named like a built-in pack ID is skipped with a warning, whatever display name
    // it carries.
    install("NovelKeys-cream", "Impostor");
    storePreference("selectedSoundPackID", std::string("my-pack"));

    launch();
    EXPECT_THAT(packItems(),
                ElementsAre("Others", "  Alps Clicky", "  Apex Pro", "  Buckling Spring",
                            "  Electro-Capacitive", "  Blackwidow Elite", "  My Pack"));
    EXPECT_TRUE(log.contains("⚠️ Skipped sound pack NovelKeys-cream in " + userPacks.string() +
                             ": the name is already taken"));
    ASSERT_TRUE(app.engine().currentSoundPack());
    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, "my-pack");

    install("second", "Second");
    // The folder is watched asynchronously, so the menu is polled until the new pack appears.
    ASSERT_TRUE(test::waitUntil([&] { return item(submenu("Sound Pack"), "  Second"); }));
    EXPECT_THAT(packItems(),
                ElementsAre("Others", "  Alps Clicky", "  Apex Pro", "  Buckling Spring",
                            "  Electro-Capacitive", "  Blackwidow Elite", "  My Pack", "  Second"));

    // Removing the selected pack's folder drops it from the menu and makes the selection fall
    // back.
    fs::remove_all(userPacks / "my-pack");
    ASSERT_TRUE(test::waitUntil([&] { return !item(submenu("Sound Pack"), "  My Pack"); }));
    // The fallback is the first identifier in sorted order.
    EXPECT_EQ(settings().selectedSoundPackID(), "Alps-clicky");
    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, "Alps-clicky");
    EXPECT_TRUE(log.contains("⚠️ Sound pack not found: my-pack"));
    EXPECT_EQ(checked(submenu("Sound Pack")), std::vector<std::string>{"  Alps Clicky"});
}

// The selected pack replaced on disk while the program runs (as `tavik-pack import
// --force` does): what plays follows the folder, whether the document changed or only a
// sound did.
TEST_F(AppDelegateTest, TheSelectedPackIsPreparedAgainWhenItsFilesChange) {
    namespace fs = std::filesystem;
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME",
                                           app.temp.filePath("data").toLocal8Bit());
    const fs::path userPacks = fs::path(app.temp.path().toStdString()) / "data/tavik/SoundPacks";
    const fs::path pack = userPacks / "good";
    fs::create_directories(userPacks);
    fs::copy(fs::path(test::kBuildShareDir) / "SoundPacks/Apex-Pro-TKL", pack,
             fs::copy_options::recursive);
    storePreference("selectedSoundPackID", std::string("good"));
    launch();
    ASSERT_TRUE(app.engine().currentSoundPack());
    ASSERT_EQ(app.engine().currentSoundPack()->filesystemID, "good");

    // Each case replaces a file by writing a staged copy and renaming it over the target, so the
    // watcher never sees a partly written file.
    const struct {
        const char* change;
        std::function<void()> make;
        std::string name;
    } cases[] = {
        {"a new document",
         [&] {
             std::string config = test::readFile(pack / "config.json");
             config.replace(config.find("Apex Pro TKL"), 12, "Other Sounds");
             test::writeFile(pack / "staged.json", config);
             fs::rename(pack / "staged.json", pack / "config.json");
         },
         "Other Sounds"},
        {"a new sound, same document",
         [&] {
             // This case copies the current pack's audio file (audioFileURL, or else the first
             // entry of audioFilesMap) and renames the copy over the original. The document is
             // untouched, so the name stays "Other Sounds" from the first case.
             const SoundPack current = *app.engine().currentSoundPack();
             const fs::path audio = current.audioFileURL.value_or(
                 current.audioFilesMap.empty() ? fs::path()
                                               : current.audioFilesMap.begin()->second);
             fs::copy_file(audio, pack / "staged.audio");
             fs::rename(pack / "staged.audio", audio);
         },
         "Other Sounds"},
    };
    // The log is cleared per case, so the wait below sees only the reload that this case's change
    // caused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        log.clear();
        c.make();
        ASSERT_TRUE(test::waitUntil(
            [&] { return log.contains("🔄 Sound pack good changed on disk, preparing it again"); }));
        EXPECT_EQ(app.engine().currentSoundPack()->config.name, c.name);
        EXPECT_EQ(settings().selectedSoundPackID(), "good");
        EXPECT_FALSE(log.contains("Sound pack not found"));
    }
}

TEST_F(AppDelegateTest, StartUpRemovesWorkingFoldersOfInterruptedImports) {
    namespace fs = std::filesystem;
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME",
                                           app.temp.filePath("data").toLocal8Bit());
    const fs::path userPacks = fs::path(app.temp.path().toStdString()) / "data/tavik/SoundPacks";
    // A stale ".tavik-import-" folder is left as an interrupted import would leave it. The
    // StagingFolder held by running stands for an import still in progress, and it must survive
    // the start-up.
    test::writeFile(userPacks / ".tavik-import-Ab12Cd" / "unpacked" / "a.wav", "half");
    const StagingFolder running(userPacks); // an import still at work

    launch();
    EXPECT_FALSE(fs::exists(userPacks / ".tavik-import-Ab12Cd"));
    EXPECT_TRUE(fs::exists(running.path()));
    EXPECT_TRUE(log.contains("🧹 Removed the stale import folder " +
                             (userPacks / ".tavik-import-Ab12Cd").string()));
}

// A stored text shows its line breaks escaped: it cannot start a log line of its own.
TEST_F(AppDelegateTest, StoredTextsCannotForgeLogLines) {
    const std::string forged = "✅ Tavik initialized successfully!";
    storePreference("selectedSoundPackID", "keyboard-x\n" + forged);
    storePreference("outputDevice", "7\n" + forged);
    launch();
    // Each captured entry is split on real line breaks. The forged text may then appear as a whole
    // physical line only once: the genuine start-up message.
    int printed = 0;
    for (const std::string& line : log.lines()) {
        std::istringstream output(line);
        for (std::string physical; std::getline(output, physical);)
            printed += physical == forged;
    }
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(log.contains("📋 Selected sound pack ID: keyboard-x\\n" + forged));
    EXPECT_TRUE(log.contains("⚠️ Saved output device '7\\n" + forged + "' is not available"));
}

TEST_F(AppDelegateTest, SoundDisabledAtLaunchCapturesNothing) {
    storePreference("isTavikEnabled", false);
    launch();
    // With sound disabled, capture never starts, so a key press produces no first_key_press event.
    EXPECT_TRUE(log.contains("⚠️ Keyboard monitoring not started - isEnabled: false"));
    EXPECT_FALSE(keyboard.isMonitoring());
    keySource.keyDown(kKeyA);
    EXPECT_EQ(events->count("first_key_press"), 0);
}

// With background mode on, a watched application running at start-up turns the keys
// down to a twentieth, and quitting it brings them back.
TEST_F(AppDelegateTest, BackgroundModeTurnsKeysDownWhileAWatchedApplicationRuns) {
    storePreference("isBackgroundModeEnabled", true);
    app.runningApplications->applications.push_back({4242, "spotify", "com.spotify.client"});
    launch();
    // The start-up routes the output to the stored device, which restarts it.
    OfflineAudioBackend& output = app.audioOutput();
    // The output counts as ready once it has started twice and is running: the first start, then
    // the restart for the stored device.
    ASSERT_TRUE(test::waitUntil([&] { return output.startCount() == 2 && output.isRunning(); }));
    keySource.keyDown(kKeyA);
    output.render(1);
    // Rendering one frame after the key press gives the voice its ducked volume, which must still
    // be above zero.
    const float quiet = output.voiceState(0).volume;
    ASSERT_GT(quiet, 0.0f);

    app.runningApplications->applications.clear();
    // Clearing the list and advancing one monitoring interval lets the detector notice that the
    // application quit. Rendering volumeGlideFrames then lets the volume finish gliding back.
    clock.advance(std::chrono::milliseconds(BackgroundModeDetector::kMonitoringIntervalMs));
    output.render(VoiceMixer::volumeGlideFrames);
    // EXPECT_FLOAT_EQ allows for float rounding in the ratio of the two volumes.
    EXPECT_FLOAT_EQ(quiet / output.voiceState(0).volume, 0.05f);
}

TEST_F(AppDelegateTest, VolumeItemsFollowTheStoredVolume) {
    struct Case {
        double volume;
        std::vector<std::string> checked;
    };
    // Stored volumes mark items like this: 0.62 checks Medium, 0.3 Soft and 1.0 Loud, while 0.66
    // checks none. Each round forgets the settings and launches again, so the new value is read
    // from the preferences.
    for (const Case& c :
         {Case{0.62, {"Medium"}}, Case{0.66, {}}, Case{0.3, {"Soft"}}, Case{1.0, {"Loud"}}}) {
        storePreference("volume", c.volume);
        app.forgetSettings();
        launch();
        EXPECT_EQ(checked(submenu("Volume")), c.checked) << c.volume;
    }
}

TEST_F(AppDelegateTest, ChoosingAVolumeStoresItAndRebuildsTheMenu) {
    launch();
    // Loud stores 1.0, which is logged as 100%. The menu is rebuilt so that its check mark moves.
    item(submenu("Volume"), "Loud")->trigger();
    EXPECT_EQ(settings().volume(), 1.0);
    EXPECT_TRUE(log.contains("🔊 Volume set to 100%"));
    EXPECT_EQ(checked(submenu("Volume")), std::vector<std::string>{"Loud"});
    EXPECT_EQ(events->count("volume_changed"), 1);
}

TEST_F(AppDelegateTest, PacksAreGroupedByCategoryInOrder) {
    launch();
    // Each category gets a header, then its packs indented by two spaces, then a "---" separator.
    // "Others" comes last with no separator after it.
    EXPECT_THAT(texts(submenu("Sound Pack")),
                ElementsAre("CherryMX", "  Black", "  Blue", "  Brown", "  Red", "---", "Everglide",
                            "  Crystal Purple", "  Oreo", "---", "Gateron", "  Blacks", "  Browns",
                            "  Red", "---", "Banana Split", "  Lubed", "  Stock", "---",
                            "NovelKeys", "  Cream", "---", "Others", "  Alps Clicky", "  Apex Pro",
                            "  Buckling Spring", "  Electro-Capacitive", "  Blackwidow Elite"));
    QAction* header = item(submenu("Sound Pack"), "CherryMX");
    // Category headers are disabled, so they cannot be chosen as packs.
    EXPECT_FALSE(header->isEnabled());
}

TEST_F(AppDelegateTest, CategoriesWithoutPacksLeaveNoTrace) {
    launch();
    // Keep only packs outside "Gateron" and "CherryMX"; other identifiers sort by
    // identifier, not by display name.
    std::erase_if(loader.loadedSoundPacks, [](const auto& entry) {
        const auto category = entry.second.category();
        return category == "Gateron" || category == "CherryMX";
    });
    // The extra pack has ID "AAA-custom", which sorts first, and name "Zed", which would sort
    // last. It must lead "Others", showing that identifiers decide the order.
    SoundPack extra = loader.loadedSoundPacks.at("Apex-Pro-TKL");
    extra.filesystemID = "AAA-custom";
    extra.config.name = "Zed";
    loader.loadedSoundPacks.emplace("AAA-custom", extra);
    // Posting soundPackChanged rebuilds the submenu from the loader's edited packs without a
    // relaunch.
    notifications.post(NotificationName::soundPackChanged);
    EXPECT_THAT(texts(submenu("Sound Pack")),
                ElementsAre("Everglide", "  Crystal Purple", "  Oreo", "---", "Banana Split",
                            "  Lubed", "  Stock", "---", "NovelKeys", "  Cream", "---", "Others",
                            "  Zed", "  Alps Clicky", "  Apex Pro", "  Buckling Spring",
                            "  Electro-Capacitive", "  Blackwidow Elite"));
}

TEST_F(AppDelegateTest, ChoosingAPackSelectsAndLoadsIt) {
    launch();
    item(submenu("Sound Pack"), "  Cream")->trigger();
    EXPECT_EQ(settings().selectedSoundPackID(), "NovelKeys-cream");
    EXPECT_EQ(app.engine().currentSoundPack()->filesystemID, "NovelKeys-cream");
    EXPECT_TRUE(log.contains("✅ Switched to sound pack: "));
    EXPECT_TRUE(log.contains("  ✓ NovelKeys → Cream (ID: NovelKeys-cream) SELECTED"));
    EXPECT_EQ(checked(submenu("Sound Pack")), std::vector<std::string>{"  Cream"});
    EXPECT_EQ(events->count("sound_pack_selected"), 1);

    // A string that names no pack and a non-string argument are both ignored; the earlier
    // selection stays.
    delegate->selectSoundPack(QString("not-a-pack"));
    delegate->selectSoundPack(42);
    EXPECT_EQ(settings().selectedSoundPackID(), "NovelKeys-cream");
}

TEST_F(AppDelegateTest, PermissionItemShowsOnlyWhileAccessIsMissing) {
    access.deny();
    launch();
    const QString permissionItem = "⚠️ Allow Keyboard Access…";
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    EXPECT_TRUE(delegate->isPermissionPollRunning());
    // While access is missing, the poll keeps running and the menu keeps its item.
    clock.advance(1s);
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    EXPECT_TRUE(delegate->isPermissionPollRunning());

    access.grant();
    // The poll ticks once a second: 999 ms after the grant the item is still there, and at 1000 ms
    // the poll sees the grant. It then removes the item, stops itself, starts capture and records
    // one permission_granted.
    clock.advance(999ms);
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    clock.advance(1ms);
    EXPECT_FALSE(item(delegate->menu(), permissionItem));
    EXPECT_FALSE(delegate->isPermissionPollRunning());
    EXPECT_TRUE(keyboard.isMonitoring());
    EXPECT_EQ(events->count("permission_granted"), 1);
}

TEST_F(AppDelegateTest, LaunchWithoutAccessShowsTheWelcomeDialogOnce) {
    access.deny();
    shell.nextChoice = 0; // "Open Settings"
    launch();
    // The welcome dialog waits 500 ms after launch: nothing at 499 ms, one alert at 500 ms.
    clock.advance(499ms);
    EXPECT_TRUE(shell.alerts.empty());
    clock.advance(1ms);
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_EQ(shell.alerts[0].title, "Welcome to Tavik! 🎹");
    EXPECT_EQ(shell.alerts[0].buttons, (QStringList{"Show me how", "Later"}));
    // The title is not repeated in the body, which speaks of keyboard access.
    EXPECT_FALSE(shell.alerts[0].message.contains("Welcome"));
    EXPECT_TRUE(shell.alerts[0].message.contains("keyboard access"));
    EXPECT_FALSE(shell.alerts[0].message.contains("Input Monitoring"));
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    EXPECT_TRUE(shell.openedUrls[0].toLocalFile().endsWith("help/input-permission.html"));
    EXPECT_EQ(events->count("permission_request"), 2); // launch and welcome dialog
    EXPECT_FALSE(keyboard.isMonitoring());
}

TEST_F(AppDelegateTest, WithoutABrowserTheStepsAreShownInTheDialogItself) {
    access.deny();
    shell.nextChoice = 0; // "Show me how"
    // Without a way to open URLs, choosing "Show me how" shows a second alert instead. In German,
    // that alert holds the shell steps and the help page's path.
    shell.canOpenUrls = false;
    settings().setAppLanguage(AppLanguage::german);
    launch();
    clock.advance(500ms);
    ASSERT_EQ(shell.alerts.size(), 2u);
    EXPECT_EQ(shell.alerts[0].buttons, (QStringList{"Zeig mir, wie", "Später"}));
    EXPECT_EQ(shell.alerts[1].title, "Tastaturzugriff erlauben");
    EXPECT_TRUE(shell.alerts[1].message.contains("sudo usermod -aG input $USER"));
    EXPECT_TRUE(shell.alerts[1].message.contains("help/input-permission.html"));
}

TEST_F(AppDelegateTest, OnWaylandWithoutDeviceAccessTheStepsAreShownWhileXWaylandIsHeard) {
    // On Wayland, device access is denied but display access is granted. Capture therefore runs
    // through X11, and a key typed into an XWayland window is still heard.
    access.wayland = true;
    access.deviceStatus = AccessStatus::denied;
    access.displayGranted = true;
    shell.nextChoice = 1; // "Later"
    launch();
    EXPECT_TRUE(keyboard.isMonitoring());
    EXPECT_TRUE(log.contains("⚠️ Input Monitoring permission not granted"));
    clock.advance(500ms);
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_EQ(shell.alerts[0].title, "Welcome to Tavik! 🎹");
    const QString permissionItem = "⚠️ Allow Keyboard Access…";
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    keySource.keyDown(kKeyA); // typed into an XWayland window
    EXPECT_EQ(events->count("first_key_press"), 1);

    access.grant();
    clock.advance(1s); // the onboarding poll sees the grant
    EXPECT_FALSE(item(delegate->menu(), permissionItem));
    keyboard.permissionCheckTick(); // the monitor's own timer moves the capture
    EXPECT_EQ(log.count("✅ Keyboard devices can be read now: key capture moves from X11 to the "
                        "devices"),
              1);
    EXPECT_TRUE(keyboard.isMonitoring());
    // A subscribeCount of 2 means the key source was subscribed a second time when the capture
    // moved to the devices.
    EXPECT_EQ(keySource.subscribeCount, 2);
}

TEST_F(AppDelegateTest, MenuPermissionRequestTwiceLeavesOnePoll) {
    access.deny();
    launch();
    clock.advance(500ms);
    // Two requests in a row must not start a second poll; the timer count below shows only one.
    delegate->requestPermission();
    delegate->requestPermission();
    EXPECT_EQ(clock.activeTimerCount(), 3u);          // health check, update check and one poll
    EXPECT_EQ(events->count("permission_denied"), 3); // "Later", then "OK" twice
}

// Builds a version 1 release feed with one Linux entry. The tests check the version and build in
// the menu text and expect the page_url to be opened.
QByteArray releaseFeed(const char* version, int build) {
    return QByteArray::fromStdString(
        nlohmann::json{{"schema_version", 1},
                       {"linux",
                        {{"version", version},
                         {"build", build},
                         {"download_url", "https://release.tavik.test/download/tavik.deb"},
                         {"page_url", "https://release.tavik.test/en/download/"}}}}
            .dump());
}

// The item is found by its "Version " prefix, because its full text changes with the offer.
QAction* versionItem(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (action->text().startsWith("Version "))
            return action;
    return nullptr;
}

// Whether some pixel of the item's row is close to the offer's orange.
bool drawsOrange(QMenu* menu, QAction* item, int fromX) {
    menu->ensurePolished();
    menu->adjustSize();
    const QImage image = menu->grab().toImage();
    const QRect row = menu->actionGeometry(item);
    // The orange made readable on the menu's background.
    const QColor orange = EmphasizedMenuItemStyle::readableOrange(menu->palette());
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = std::max(row.left(), fromX); x <= row.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - orange.red()) < 40 &&
                std::abs(c.green() - orange.green()) < 40 && c.blue() < 60)
                return true;
        }
    return false;
}

TEST_F(AppDelegateTest, UpdateOfferShowsInOrangeAndOpensTheDownloadPage) {
    launch();
    EXPECT_EQ(fetches.started, 1) << "the first check runs during start-up";
    EXPECT_TRUE(log.contains("✅ Update checker started - will check every 10 minutes"));
    // 9.1.0 build 12 is offered, so the item becomes enabled and shows both versions.
    fetches.complete(releaseFeed("9.1.0", 12));
    EXPECT_TRUE(log.contains("📢 Update available: 9.1.0"));
    EXPECT_EQ(events->count("update_available"), 1);

    QAction* update = versionItem(delegate->menu());
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text(), QString("Version %1 → 9.1.0 (12)").arg(build::kVersion));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(update->icon().isNull());
    // The icon is orange as well; only the title's part of the row counts here.
    const int titleStart = delegate->menu()->actionGeometry(update).left() + 40;
    EXPECT_TRUE(drawsOrange(delegate->menu(), update, titleStart));

    update->trigger();
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    EXPECT_EQ(shell.openedUrls[0].toString(), "https://release.tavik.test/en/download/");
    EXPECT_EQ(events->count("update_action"), 1);

    // A later failed check withdraws the offer; a click on a stale menu opens nothing.
    QMenu* staleMenu = delegate->menu();
    // Advancing one kCheckInterval starts the next check, which then fails with a DNS transport
    // error.
    clock.advance(UpdateChecker::kCheckInterval);
    fetches.complete(ReleaseFeedFetch::TransportError{QNetworkReply::HostNotFoundError, "dns"});
    EXPECT_TRUE(log.contains("Update information is temporarily unavailable"));
    QAction* plain = versionItem(delegate->menu());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(), QString("Version %1").arg(build::kVersion));
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_FALSE(drawsOrange(delegate->menu(), plain, 0));
    ASSERT_NE(staleMenu, delegate->menu());
    update->trigger();
    EXPECT_EQ(shell.openedUrls.size(), 1u);
    // The click on the old action still records update_action, bringing the count to 2, even
    // though no URL is opened.
    EXPECT_EQ(events->count("update_action"), 2);
}

TEST_F(AppDelegateTest, UpdateNotificationsSetAndClearTheOfferedVersion) {
    launch();
    const QString running = QString("Version %1").arg(build::kVersion);
    // These notifications set and clear the offer without any fetch. false means up to date, true
    // means temporarily unavailable, and both withdraw the offer. Across the three notifications,
    // "Update available" is logged only once.
    notifications.post(UpdateChecker::updateAvailableNotification, {"3.0.0", 42});
    EXPECT_EQ(versionItem(delegate->menu())->text(), running + " → 3.0.0 (42)");
    notifications.post(UpdateChecker::updateUnavailableNotification, {false});
    EXPECT_TRUE(log.contains("✅ Already up to date"));
    EXPECT_EQ(versionItem(delegate->menu())->text(), running);
    notifications.post(UpdateChecker::updateUnavailableNotification, {true});
    EXPECT_TRUE(log.contains("Update information is temporarily unavailable"));
    EXPECT_EQ(log.count("📢 Update available"), 1);
}

TEST_F(AppDelegateTest, VersionItemIsDisabledAndShowsTheRunningVersion) {
    launch();
    QAction* version = versionItem(delegate->menu());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QString("Version %1").arg(build::kVersion));
    EXPECT_FALSE(version->isEnabled());
}

TEST_F(AppDelegateTest, ToggleStopsAndStartsCapture) {
    launch();
    QAction* enable = item(delegate->menu(), "Enable Tavik");
    ASSERT_TRUE(enable);
    // Each toggle flips the stored switch, starts or stops capture, redraws the menu icon for the
    // new state and records one tavik_toggle event.
    enable->trigger();
    EXPECT_FALSE(settings().isTavikEnabled());
    EXPECT_FALSE(keyboard.isMonitoring());
    EXPECT_TRUE(log.contains("🛑 Tavik disabled - keyboard monitoring stopped"));
    EXPECT_TRUE(log.contains("🎨 Creating Enable Tavik menu icon - isEnabled: false"));

    delegate->toggleTavik();
    EXPECT_TRUE(settings().isTavikEnabled());
    EXPECT_TRUE(keyboard.isMonitoring());
    EXPECT_TRUE(log.contains("✅ Tavik enabled - keyboard monitoring started"));
    EXPECT_EQ(events->count("tavik_toggle"), 2);
}

TEST_F(AppDelegateTest, HotkeyTogglesSound) {
    storePreference("globalHotkey", std::string("⌃⌥T"));
    launch();
    EXPECT_TRUE(hotkeys().isMonitoring());
    // This press matches the stored hotkey and turns sound off.
    keySource.keyDown(17, 0x40000 | 0x80000);
    EXPECT_FALSE(settings().isTavikEnabled());
    // The hotkey's debounce runs on the application's clock.
    clock.advance(799ms);
    keySource.keyDown(17, 0x40000 | 0x80000);
    EXPECT_FALSE(settings().isTavikEnabled());
    clock.advance(1ms);
    keySource.keyDown(17, 0x40000 | 0x80000);
    EXPECT_TRUE(settings().isTavikEnabled());
}

TEST_F(AppDelegateTest, KeyCaptureChecksItsAccessOnTheApplicationsClock) {
    launch();
    ASSERT_TRUE(keyboard.isMonitoring());
    access.deny();
    // Capture re-checks its access every 2 s on the application's clock: still running at 1999 ms,
    // stopped at 2000 ms. processEvents lets the queued reaction run.
    clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(keyboard.isMonitoring());
    clock.advance(1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(keyboard.isMonitoring());
    EXPECT_TRUE(log.contains("🚨 Input Monitoring permission was revoked - stopping monitoring"));
}

TEST_F(AppDelegateTest, UnavailableStoredDeviceFallsBackToSystemDefault) {
    storePreference("outputDevice", std::string("12345"));
    launch();
    EXPECT_TRUE(log.contains("⚠️ Saved output device '12345' is not available"));
    // The unavailable device is logged and the stored choice falls back to "System Default".
    EXPECT_EQ(settings().outputDevice(), "System Default");
}

TEST_F(AppDelegateTest, DeviceFallbackResetsOnlyTheMatchingChoice) {
    launch();
    settings().setOutputDevice("777");
    // A fallback for another device ID leaves the stored choice alone; only a matching ID resets
    // it.
    notifications.post(NotificationName::audioOutputDeviceFallback, {"888"});
    EXPECT_EQ(settings().outputDevice(), "777");
    notifications.post(NotificationName::audioOutputDeviceFallback, {"777"});
    EXPECT_EQ(settings().outputDevice(), "System Default");
}

TEST_F(AppDelegateTest, QuitFromTheMenuIsGraceful) {
    launch();
    bool finished = false;
    QObject::connect(delegate.get(), &AppDelegate::shutdownFinished,
                     [&finished] { finished = true; });
    delegate->quitApp();
    // The audio output stops on the engine's own thread.
    ASSERT_TRUE(test::waitUntil([&finished] { return finished; }));
    EXPECT_EQ(shell.terminations, 1);
    EXPECT_FALSE(keyboard.isMonitoring());
    // Calling applicationWillTerminate twice still logs the graceful end and records
    // app_termination only once.
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    EXPECT_EQ(log.count("👋 Tavik terminated (graceful)"), 1);
    EXPECT_EQ(events->count("app_termination"), 1);
}

TEST_F(AppDelegateTest, TerminationWithoutQuitIsForced) {
    launch();
    delegate->applicationWillTerminate();
    // Termination without quitApp first is logged as forced.
    EXPECT_TRUE(log.contains("👋 Tavik terminated (forced)"));
}

// Preferences reach the file a moment after they change; whatever still waits when the
// program ends (a quit, or a termination signal) is written before it exits.
TEST_F(AppDelegateTest, TerminationWritesThePreferencesStillWaiting) {
    launch();
    // Advancing one kWriteDelay writes the start-up volume of 0.6.
    app.clock.advance(PreferencesStore::kWriteDelay);
    const auto storedVolume = [&] {
        return nlohmann::json::parse(test::readFile(app.preferencesPath)).value("volume", -1.0);
    };
    ASSERT_EQ(storedVolume(), 0.6);
    item(submenu("Volume"), "Loud")->trigger();
    // Both changes wait for the delay; termination writes only the latest value, 0.3, never the
    // 1.0 in between.
    item(submenu("Volume"), "Soft")->trigger();
    EXPECT_EQ(storedVolume(), 0.6);
    delegate->applicationWillTerminate();
    EXPECT_EQ(storedVolume(), 0.3);
}

TEST_F(AppDelegateTest, ReopenIsIgnoredUntilInitialisedAndSettled) {
    delegate = std::make_unique<AppDelegate>(app.components());
    // Before applicationDidFinishLaunching, a reopen returns true but is ignored.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains("   → Ignoring: App not initialized yet"));
    delegate.reset();
    launch();
    // 2.9 s after launch, a reopen is taken as a system event and ignored. 0.1 s later, at 3.0 s,
    // it is handled.
    clock.advance(2900ms);
    delegate->applicationShouldHandleReopen(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains("   Time since launch: 2.9s"));
    EXPECT_TRUE(log.contains("   → Ignoring: Too soon after launch (likely system event)"));
    EXPECT_FALSE(log.contains("   → Handling reopen: User intentionally reopened app"));
    EXPECT_EQ(delegate->settingsWindow(), nullptr);

    clock.advance(100ms);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains("   Time since launch: 3.0s"));
    EXPECT_TRUE(log.contains("   → Handling reopen: User intentionally reopened app"));
    // The window opens from the event loop, on its General tab.
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
    QCoreApplication::processEvents();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
    EXPECT_EQ(delegate->settingsWindow()->selectedTab(), SettingsView::SettingsTab::general);
    EXPECT_TRUE(log.contains("   ✅ Showing settings window"));
    EXPECT_EQ(events->count("settings_opened"), 1);
}

TEST_F(AppDelegateTest, HealthCheckRunsEveryMinuteAndAfterEnabling) {
    launch();
    keyboard.stopMonitoringCompletely();
    // The health check runs every 60 s: at 59 s nothing is logged, and at 60 s exactly one warning
    // appears.
    clock.advance(59s);
    EXPECT_FALSE(log.contains("⚠️ Health check: KeyboardMonitor not healthy"));
    clock.advance(1s);
    EXPECT_EQ(log.count("⚠️ Health check: KeyboardMonitor not healthy"), 1);

    // Turning sound off and on runs another check shortly after enabling, so a stopped monitor is
    // reported again within 500 ms, before the next minute.
    delegate->toggleTavik();
    delegate->toggleTavik();
    keyboard.stopMonitoringCompletely();
    clock.advance(500ms);
    EXPECT_EQ(log.count("⚠️ Health check: KeyboardMonitor not healthy"), 2);
}

} // namespace
} // namespace tavik
