// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "TestConfig.h"
#include "analytics/AnalyticsClient.h"
#include "analytics/AnalyticsService.h"
#include "models/AppSettings.h"
#include "platform/DesktopShell.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "platform/ResourceLocator.h"
#include "platform/RunningApplicationsProvider.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "services/BackgroundModeDetector.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SoundPackLoader.h"
#include "support/FakeSystemLanguages.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;

// macOS key codes used below.
constexpr int kKeyA = 0;

class RecordingShell final : public DesktopShell {
public:
    int runAlert(const Alert& alert) override {
        alerts.push_back(alert);
        return nextChoice;
    }
    void openUrl(const QUrl& url) override { openedUrls.push_back(url); }
    void activateApplication() override {}
    void terminate() override { ++terminations; }

    std::vector<Alert> alerts;
    std::vector<QUrl> openedUrls;
    int nextChoice = 1;
    int terminations = 0;
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const std::string& name, const EventParameters& parameters) override {
        std::lock_guard lock(mutex);
        events.emplace_back(name, parameters);
    }
    int count(const std::string& name) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const auto& e) { return e.first == name; }));
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, EventParameters>> events;
};

class NoApplications final : public RunningApplicationsProvider {
public:
    const std::vector<RunningApplication>& runningApplications() override { return none; }
    std::optional<std::string> localizedName(const RunningApplication&) override {
        return std::nullopt;
    }
    std::vector<RunningApplication> none;
};

// One complete application on fakes: offline audio, a fake keyboard, a temporary
// preferences file and the build's own resources.
class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override {
        ResourceLocator::setOverride(test::kBuildShareDir);
        systemLanguages.languages = {"en-US"};
        preferencesPath = fs::path(temp.path().toStdString()) / "preferences.json";
    }
    void TearDown() override {
        delegate.reset();
        hotkeys_.reset();
        ResourceLocator::clearOverride();
    }

    // Seeds the preferences before the settings are created by the start-up.
    void storePreference(const std::string& key, const std::string& value) {
        PreferencesStore(preferencesPath).setString(key, value);
    }
    void storePreference(const std::string& key, bool value) {
        PreferencesStore(preferencesPath).setBool(key, value);
    }
    void storePreference(const std::string& key, double value) {
        PreferencesStore(preferencesPath).setDouble(key, value);
    }

    AppComponents components() {
        AppComponents c;
        c.loader = [this]() -> SoundPackLoader& { return loader; };
        c.engine = [this]() -> AudioEngine& {
            if (!engine)
                engine = std::make_unique<AudioEngine>(std::make_unique<OfflineAudioBackend>());
            return *engine;
        };
        c.devices = [this]() -> AudioDeviceManager& { return devices; };
        c.keyboard = [this]() -> KeyboardMonitor& { return keyboard; };
        c.hotkeys = [this]() -> HotkeyManager& { return hotkeys(); };
        c.settings = [this]() -> AppSettings& { return settings(); };
        c.background = [this]() -> BackgroundModeDetector& { return background; };
        c.analytics = [this]() -> AnalyticsService& { return analytics; };
        c.language = [this]() -> LanguageManager& { return language(); };
        c.launchAtLogin = [this]() -> LaunchAtLoginManager& { return launchAtLogin; };
        c.notifications = &notifications;
        c.shell = &shell;
        c.clock = &clock;
        return c;
    }

    AppSettings& settings() {
        if (!settings_) {
            store = std::make_unique<PreferencesStore>(preferencesPath);
            settings_ = std::make_unique<AppSettings>(AppSettings::Services{
                *store, notifications, [this]() -> LanguageManager& { return language(); },
                launchAtLogin, [](AppAppearance) {}});
        }
        return *settings_;
    }
    // Created by the start-up, as in the application: it reads the stored hotkey.
    HotkeyManager& hotkeys() {
        if (!hotkeys_)
            hotkeys_ = std::make_unique<HotkeyManager>(
                keySource, access, [this] { return settings().globalHotkey(); });
        return *hotkeys_;
    }
    LanguageManager& language() {
        if (!language_) {
            if (!store)
                store = std::make_unique<PreferencesStore>(preferencesPath);
            language_ = std::make_unique<LanguageManager>(
                *store, systemLanguages, fs::path(test::kBuildShareDir) / "locale", notifications);
        }
        return *language_;
    }

    AppDelegate& launch() {
        analytics.configure(events);
        delegate = std::make_unique<AppDelegate>(components());
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    QMenu* submenu(const QString& title) {
        for (QAction* action : delegate->menu()->actions())
            if (action->menu() && action->text() == title)
                return action->menu();
        return nullptr;
    }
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
    std::vector<std::string> checked(QMenu* menu) {
        std::vector<std::string> result;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                result.push_back(action->text().toStdString());
        return result;
    }

    QTemporaryDir temp;
    fs::path preferencesPath;
    test::LogCapture log;
    test::ManualClock clock;
    NotificationCenter notifications;
    RecordingShell shell;
    std::shared_ptr<RecordingAnalytics> events = std::make_shared<RecordingAnalytics>();
    AnalyticsService analytics;
    SoundPackLoader loader;
    std::unique_ptr<AudioEngine> engine;
    std::vector<AudioDevice> availableDevices;
    AudioDeviceManager devices{[] { return OutputDeviceList{true, true, {}, std::nullopt}; }};
    FakeKeyEventSource keySource;
    FakeInputAccess access;
    KeyboardMonitor keyboard{keySource, access};
    BackgroundModeDetector background{std::make_unique<NoApplications>()};
    test::FakeSystemLanguages systemLanguages;
    LaunchAtLoginManager launchAtLogin{fs::path(temp.path().toStdString()) / "autostart.desktop",
                                       "/usr/bin/tavik"};
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LanguageManager> language_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    std::unique_ptr<AppDelegate> delegate;
};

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

    keySource.keyDown(kKeyA);
    keySource.keyUp(kKeyA);
    keySource.keyDown(kKeyA);
    EXPECT_EQ(events->count("first_key_press"), 1);
    EXPECT_EQ(events->count("app_active"), 1);
}

struct SelectionCase {
    std::string stored;
    std::string expected;
    const char* logged;
};

class AppDelegateSelectionTest : public AppDelegateTest,
                                 public testing::WithParamInterface<SelectionCase> {};

TEST_P(AppDelegateSelectionTest, LegacyAndMissingSelectionsResolveToAShippedPack) {
    const SelectionCase& c = GetParam();
    storePreference("selectedSoundPackID", c.stored);
    launch();
    EXPECT_EQ(settings().selectedSoundPackID(), c.expected);
    EXPECT_EQ(PreferencesStore(preferencesPath).string("selectedSoundPackID"), c.expected);
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    ASSERT_TRUE(engine->currentSoundPack());
    EXPECT_EQ(engine->currentSoundPack()->filesystemID, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    StoredSelections, AppDelegateSelectionTest,
    testing::Values(SelectionCase{"keyboard-NovelKeys-cream", "NovelKeys-cream",
                                  "🔄 Migrated ID to: NovelKeys-cream"},
                    SelectionCase{"Retired Pack", "Apex-Pro-TKL",
                                  "✅ Fallback: Loaded Apex Pro TKL (ID: Apex-Pro-TKL)"}));

// Packs in the user's folder are listed under "Others" after the built-in ones and follow
// the folder while the program runs; a selected one that vanishes falls back.
TEST_F(AppDelegateTest, UserPacksFollowTheirFolderWhileRunning) {
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME", temp.filePath("data").toLocal8Bit());
    const fs::path userPacks = fs::path(temp.path().toStdString()) / "data/tavik/SoundPacks";
    const auto install = [&](const std::string& folder, const std::string& name) {
        const fs::path staging = fs::path(temp.path().toStdString()) / "staging";
        fs::copy(fs::path(test::kBuildShareDir) / "SoundPacks/Apex-Pro-TKL", staging,
                 fs::copy_options::recursive);
        std::string config = test::readFile(staging / "config.json");
        config.replace(config.find("Apex Pro TKL"), 12, name);
        test::writeFile(staging / "config.json", config);
        fs::create_directories(userPacks);
        fs::rename(staging, userPacks / folder);
    };
    const auto packItems = [&] {
        std::vector<std::string> items = texts(submenu("Sound Pack"));
        items.erase(items.begin(), std::find(items.begin(), items.end(), "Others"));
        return items;
    };
    install("my-pack", "My Pack");
    install("NovelKeys-cream", "Impostor");
    storePreference("selectedSoundPackID", std::string("my-pack"));

    launch();
    EXPECT_THAT(packItems(),
                ElementsAre("Others", "  Apex Pro", "  Blackwidow Elite", "  My Pack"));
    EXPECT_TRUE(log.contains("⚠️ Skipped sound pack NovelKeys-cream in " + userPacks.string() +
                             ": the name is already taken"));
    ASSERT_TRUE(engine->currentSoundPack());
    EXPECT_EQ(engine->currentSoundPack()->filesystemID, "my-pack");

    install("second", "Second");
    ASSERT_TRUE(test::waitUntil([&] { return item(submenu("Sound Pack"), "  Second"); }));
    EXPECT_THAT(packItems(),
                ElementsAre("Others", "  Apex Pro", "  Blackwidow Elite", "  My Pack", "  Second"));

    fs::remove_all(userPacks / "my-pack");
    ASSERT_TRUE(test::waitUntil([&] { return !item(submenu("Sound Pack"), "  My Pack"); }));
    EXPECT_EQ(settings().selectedSoundPackID(), "Apex-Pro-TKL");
    EXPECT_EQ(engine->currentSoundPack()->filesystemID, "Apex-Pro-TKL");
    EXPECT_TRUE(log.contains("⚠️ Sound pack not found: my-pack"));
    EXPECT_EQ(checked(submenu("Sound Pack")), std::vector<std::string>{"  Apex Pro"});
}

TEST_F(AppDelegateTest, SoundDisabledAtLaunchCapturesNothing) {
    storePreference("isTavikEnabled", false);
    launch();
    EXPECT_TRUE(log.contains("⚠️ Keyboard monitoring not started - isEnabled: false"));
    EXPECT_FALSE(keyboard.isMonitoring());
    keySource.keyDown(kKeyA);
    EXPECT_EQ(events->count("first_key_press"), 0);
}

TEST_F(AppDelegateTest, VolumeItemsFollowTheStoredVolume) {
    struct Case {
        double volume;
        std::vector<std::string> checked;
    };
    for (const Case& c :
         {Case{0.62, {"Medium"}}, Case{0.66, {}}, Case{0.3, {"Soft"}}, Case{1.0, {"Loud"}}}) {
        storePreference("volume", c.volume);
        settings_.reset();
        store.reset();
        language_.reset();
        launch();
        EXPECT_EQ(checked(submenu("Volume")), c.checked) << c.volume;
    }
}

TEST_F(AppDelegateTest, ChoosingAVolumeStoresItAndRebuildsTheMenu) {
    launch();
    item(submenu("Volume"), "Loud")->trigger();
    EXPECT_EQ(settings().volume(), 1.0);
    EXPECT_TRUE(log.contains("🔊 Volume set to 100%"));
    EXPECT_EQ(checked(submenu("Volume")), std::vector<std::string>{"Loud"});
    EXPECT_EQ(events->count("volume_changed"), 1);
}

TEST_F(AppDelegateTest, PacksAreGroupedByCategoryInOrder) {
    launch();
    EXPECT_THAT(texts(submenu("Sound Pack")),
                ElementsAre("CherryMX", "  Black", "  Blue", "  Brown", "  Red", "---", "Everglide",
                            "  Crystal Purple", "  Oreo", "---", "Gateron", "  Blacks", "  Browns",
                            "  Red", "---", "Banana Split", "  Lubed", "  Stock", "---",
                            "NovelKeys", "  Cream", "---", "Others", "  Apex Pro",
                            "  Blackwidow Elite"));
    QAction* header = item(submenu("Sound Pack"), "CherryMX");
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
    SoundPack extra = loader.loadedSoundPacks.at("Apex-Pro-TKL");
    extra.filesystemID = "AAA-custom";
    extra.config.name = "Zed";
    loader.loadedSoundPacks.emplace("AAA-custom", extra);
    notifications.post("SoundPackChanged");
    EXPECT_THAT(texts(submenu("Sound Pack")),
                ElementsAre("Everglide", "  Crystal Purple", "  Oreo", "---", "Banana Split",
                            "  Lubed", "  Stock", "---", "NovelKeys", "  Cream", "---", "Others",
                            "  Zed", "  Apex Pro", "  Blackwidow Elite"));
}

TEST_F(AppDelegateTest, ChoosingAPackSelectsAndLoadsIt) {
    launch();
    item(submenu("Sound Pack"), "  Cream")->trigger();
    EXPECT_EQ(settings().selectedSoundPackID(), "NovelKeys-cream");
    EXPECT_EQ(engine->currentSoundPack()->filesystemID, "NovelKeys-cream");
    EXPECT_TRUE(log.contains("✅ Switched to sound pack: "));
    EXPECT_TRUE(log.contains("  ✓ NovelKeys → Cream (ID: NovelKeys-cream) SELECTED"));
    EXPECT_EQ(checked(submenu("Sound Pack")), std::vector<std::string>{"  Cream"});
    EXPECT_EQ(events->count("sound_pack_selected"), 1);

    delegate->selectSoundPack(QString("not-a-pack"));
    delegate->selectSoundPack(42);
    EXPECT_EQ(settings().selectedSoundPackID(), "NovelKeys-cream");
}

TEST_F(AppDelegateTest, PermissionItemShowsOnlyWhileAccessIsMissing) {
    access.deny();
    launch();
    const QString permissionItem = "⚠️ Grant Input Monitoring Permission";
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    EXPECT_TRUE(delegate->isPermissionPollRunning());
    clock.advance(1s);
    EXPECT_TRUE(item(delegate->menu(), permissionItem));
    EXPECT_TRUE(delegate->isPermissionPollRunning());

    access.grant();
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
    clock.advance(499ms);
    EXPECT_TRUE(shell.alerts.empty());
    clock.advance(1ms);
    ASSERT_EQ(shell.alerts.size(), 1u);
    EXPECT_EQ(shell.alerts[0].title, "Welcome to Tavik! 🎹");
    EXPECT_EQ(shell.alerts[0].buttons, (QStringList{"Open Settings", "Later"}));
    ASSERT_EQ(shell.openedUrls.size(), 1u);
    EXPECT_TRUE(shell.openedUrls[0].toLocalFile().endsWith("help/input-permission.html"));
    EXPECT_EQ(events->count("permission_request"), 2); // launch and welcome dialog
    EXPECT_FALSE(keyboard.isMonitoring());
}

TEST_F(AppDelegateTest, MenuPermissionRequestTwiceLeavesOnePoll) {
    access.deny();
    launch();
    clock.advance(500ms);
    delegate->requestPermission();
    delegate->requestPermission();
    EXPECT_EQ(clock.activeTimerCount(), 2u);          // health check and one poll
    EXPECT_EQ(events->count("permission_denied"), 3); // "Later", then "OK" twice
}

TEST_F(AppDelegateTest, VersionItemIsDisabledAndShowsTheRunningVersion) {
    launch();
    QAction* version = nullptr;
    for (QAction* action : delegate->menu()->actions())
        if (action->text().startsWith("Version "))
            version = action;
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->isEnabled());
}

TEST_F(AppDelegateTest, ToggleStopsAndStartsCapture) {
    launch();
    QAction* enable = item(delegate->menu(), "Enable Tavik");
    ASSERT_TRUE(enable);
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
    keySource.keyDown(17, 0x40000 | 0x80000);
    EXPECT_FALSE(settings().isTavikEnabled());
}

TEST_F(AppDelegateTest, UnavailableStoredDeviceFallsBackToSystemDefault) {
    storePreference("outputDevice", std::string("12345"));
    launch();
    EXPECT_TRUE(log.contains("⚠️ Saved output device '12345' is not available"));
    EXPECT_EQ(settings().outputDevice(), "System Default");
}

TEST_F(AppDelegateTest, DeviceFallbackResetsOnlyTheMatchingChoice) {
    launch();
    settings().setOutputDevice("777");
    notifications.post("AudioOutputDeviceFallback", {}, {{"requestedDeviceID", "888"}});
    EXPECT_EQ(settings().outputDevice(), "777");
    notifications.post("AudioOutputDeviceFallback", {}, {{"requestedDeviceID", 777}});
    EXPECT_EQ(settings().outputDevice(), "777");
    notifications.post("AudioOutputDeviceFallback", {}, {{"requestedDeviceID", "777"}});
    EXPECT_EQ(settings().outputDevice(), "System Default");
}

TEST_F(AppDelegateTest, QuitFromTheMenuIsGraceful) {
    launch();
    bool finished = false;
    delegate->onShutdownFinished = [&finished] { finished = true; };
    delegate->quitApp();
    // The audio output stops on the engine's own thread.
    ASSERT_TRUE(test::waitUntil([&finished] { return finished; }));
    EXPECT_EQ(shell.terminations, 1);
    EXPECT_FALSE(keyboard.isMonitoring());
    delegate->applicationWillTerminate();
    delegate->applicationWillTerminate();
    EXPECT_EQ(log.count("👋 Tavik terminated (graceful)"), 1);
    EXPECT_EQ(events->count("app_termination"), 1);
}

TEST_F(AppDelegateTest, TerminationWithoutQuitIsForced) {
    launch();
    delegate->applicationWillTerminate();
    EXPECT_TRUE(log.contains("👋 Tavik terminated (forced)"));
}

TEST_F(AppDelegateTest, ReopenIsIgnoredUntilInitialisedAndSettled) {
    delegate = std::make_unique<AppDelegate>(components());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains("   → Ignoring: App not initialized yet"));
    delegate.reset();
    launch();
    clock.advance(2900ms);
    delegate->applicationShouldHandleReopen(false);
    EXPECT_TRUE(log.contains("   Time since launch: 2.9s"));
    EXPECT_TRUE(log.contains("   → Ignoring: Too soon after launch (likely system event)"));
    EXPECT_FALSE(log.contains("   → Handling reopen: User intentionally reopened app"));

    clock.advance(100ms);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(log.contains("   Time since launch: 3.0s"));
    EXPECT_TRUE(log.contains("   → Handling reopen: User intentionally reopened app"));
}

TEST_F(AppDelegateTest, HealthCheckRunsEveryMinuteAndAfterEnabling) {
    launch();
    keyboard.stopMonitoringCompletely();
    clock.advance(59s);
    EXPECT_FALSE(log.contains("⚠️ Health check: KeyboardMonitor not healthy"));
    clock.advance(1s);
    EXPECT_EQ(log.count("⚠️ Health check: KeyboardMonitor not healthy"), 1);

    delegate->toggleTavik();
    delegate->toggleTavik();
    keyboard.stopMonitoringCompletely();
    clock.advance(500ms);
    EXPECT_EQ(log.count("⚠️ Health check: KeyboardMonitor not healthy"), 2);
}

} // namespace
} // namespace tavik
