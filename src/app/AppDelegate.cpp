// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "BuildConfig.h"
#include "analytics/AnalyticsService.h"
#include "app/MenuIcons.h"
#include "platform/DesktopShell.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/SingleInstance.h"
#include "platform/StagingFolder.h"
#include "platform/XdgDirectories.h"
#include "services/AppSettings.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "services/BackgroundModeDetector.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SoundPackFolderWatcher.h"
#include "services/SoundPackLoader.h"
#include "services/SoundPackReloader.h"
#include "services/UpdateChecker.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdio>

namespace tavik {
namespace {

// The health check runs once a minute, and enabling Tavik adds one more half a second later.
// Reopen requests within three seconds of launch are ignored.
constexpr auto kHealthCheckInterval = std::chrono::seconds(60);
constexpr auto kDeferredHealthCheckDelay = std::chrono::milliseconds(500);
constexpr double kReopenGraceSeconds = 3.0;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Quotes each identifier after logText and joins them with commas: {"a", "b"} gives ["a", "b"],
// and an empty list gives [].
std::string sortedIdentifiersText(const std::vector<std::string>& identifiers) {
    std::string text = "[";
    for (std::size_t i = 0; i < identifiers.size(); ++i)
        text += (i ? ", \"" : "\"") + logText(identifiers[i]) + "\"";
    return text + "]";
}

// Sorted so that the list logged and the fallback chosen (its first entry) do not depend on the
// map's order.
template <typename Map> std::vector<std::string> sortedKeys(const Map& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& [key, value] : map)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// The tray menu gets one callback per action plus a text lookup. Each captures this and runs only
// when the menu is used.
AppDelegate::AppDelegate(AppComponents components, QObject* parent)
    : QObject(parent), c_(std::move(components)),
      trayMenu_({[this] { toggleTavik(); }, [this](int tag) { setVolume(tag); },
                 [this](const QVariant& id) { selectSoundPack(id); },
                 [this] { requestPermission(); }, [this] { onboarding_.keyboardAccess().remove(); },
                 [this] { showSettings(); }, [this] { openAvailableUpdate(); },
                 [this] { quitApp(); }},
                [this](const char* key) { return text(key); }),
      onboarding_(c_) {
    // A grant from the onboarding resumes capture and the hotkey. A change in keyboard access
    // rebuilds the menu, whose removal entry depends on it.
    onboarding_.onGranted = [this] { handlePermissionGranted(); };
    onboarding_.keyboardAccess().onChanged = [this] { rebuildMenu(); };
}

AppDelegate::~AppDelegate() {
    // Menus and windows retired but not yet deleted are deleted here. Those already gone are null
    // QPointers, and deleting null does nothing.
    for (const auto& replaced : retired_)
        delete replaced.data();
    // Every observer this delegate added is removed, so no notification reaches it after
    // destruction.
    for (const auto id : observers_)
        c_.notifications->removeObserver(id);
}

// MARK: Launch

void AppDelegate::applicationDidFinishLaunching() {
    // Analytics is configured and the launch tracked before the single-instance check, so a second
    // start also records its launch.
    if (c_.configureAnalytics && c_.configureAnalytics())
        logLine("📊 Usage events journal initialized");
    c_.analytics().trackAppLaunch();

    // Start of the reopen grace period checked in applicationShouldHandleReopen.
    launchTime_ = c_.clock->now();
    logLine("🚀 Application launching...");

    // A value means another instance is primary: 0 when it took the reopen request, 1 when it did
    // not.
    if (const auto exitCode = handOverToRunningInstance()) {
        logLine("⚠️ Another instance of Tavik is already running. Exiting...");
        c_.shell->terminate(*exitCode);
        return;
    }

    // The tray application has no main window: closing a dialog must not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Observers are in place before initializeApp, so notifications sent while it runs are
    // handled.
    observe(NotificationName::soundPackChanged, [this] { handleSoundPackChanged(); });
    observe(NotificationName::keyboardMonitoringPermissionRevoked,
            [this] { handleKeyboardMonitoringPermissionRevoked(); });
    observe(NotificationName::keyboardMonitoringPermissionRestored,
            [this] { handleKeyboardMonitoringPermissionRestored(); });
    observe(NotificationName::audioOutputDeviceFallback,
            [this](const AudioOutputDeviceFallback& f) { handleAudioOutputDeviceFallback(f); });

    logLine("🔧 Initializing app...");
    initializeApp();

    // Without Input Monitoring permission the onboarding runs instead; its grant later calls
    // handlePermissionGranted.
    if (c_.keyboard().isKeyboardMonitoringPermissionGranted(true))
        logLine("✅ Input Monitoring permission already granted");
    else
        onboarding_.runAtLaunch();
}

std::optional<int> AppDelegate::handOverToRunningInstance() {
    // Without a SingleInstance object, as in tests, this run counts as the only one. Only the
    // primary listens for requests from later starts.
    if (!c_.instance || c_.instance->tryBecomePrimary()) {
        logLine("✅ This is the only instance of Tavik running");
        if (c_.instance)
            connect(c_.instance, &SingleInstance::requestReceived, this,
                    &AppDelegate::handleInstanceRequest);
        return std::nullopt;
    }
    logLine("🔍 Found 2 instances of Tavik running");
    const InstanceReply reply = c_.instance->requestReopen();
    if (reply.status == InstanceReply::Status::accepted) {
        logLine("✅ Activating existing instance (PID: " + std::to_string(*reply.pid) + ")");
        return 0;
    }
    // Nothing was opened: whoever started this one must not take that for success.
    logLine(reply.status == InstanceReply::Status::refusedForLoad
                ? "❌ The running instance of Tavik is too busy to open"
                : "❌ The running instance of Tavik did not answer");
    return 1;
}

// A reopen request is passed whether the settings window is showing. Settings and toggle requests
// wait for a finished initialisation. Quit is ignored once a shutdown has begun, so stopAsync is
// not asked twice.
void AppDelegate::handleInstanceRequest(InstanceRequest request) {
    switch (request) {
    case InstanceRequest::reopen:
        applicationShouldHandleReopen(settingsWindow_ && settingsWindow_->isVisible());
        break;
    case InstanceRequest::settings:
        if (hasCompletedInitialization_)
            showSettings();
        break;
    case InstanceRequest::toggle:
        if (hasCompletedInitialization_)
            toggleTavik();
        break;
    case InstanceRequest::quit:
        if (!isGracefulShutdown_)
            quitApp();
        break;
    }
}

// Order matters: packs are loaded before a selection is resolved, and the menu is set up after
// capture and background mode. A pack load failure returns early and leaves
// hasCompletedInitialization_ false, so settings, toggle and reopen requests stay ignored and no
// tray icon is made.
void AppDelegate::initializeApp() {
    logLine("🔧 Initializing app...");
    // What imports killed outright left beside the user's packs.
    if (const auto dataHome = XdgDirectories::dataHome())
        StagingFolder::removeStale(*dataHome / "tavik" / "SoundPacks");
    try {
        c_.loader().loadAllAvailableSoundPacks();
    } catch (const std::exception& error) {
        logLine("❌ Failed to load sound packs: " + logText(error.what(), kMaxLogErrorBytes));
        showError("Failed to load sound packs. Please reinstall the app.");
        return;
    }
    logLine("✅ Sound packs loaded successfully");

    loadSelectedSoundPack();
    c_.engine().setPlayKeyReleaseSounds(c_.settings().playKeyReleaseSounds());
    c_.engine().setVaryKeystrokes(c_.settings().varyKeystrokes());
    watchUserSoundPackFolders();
    validateAndFixOutputDevice();

    // The result is not used: this reaches the hotkey manager before key events are connected.
    c_.hotkeys();
    connect(&c_.keyboard(), &KeyboardMonitor::keyEvent, this, &AppDelegate::handleKeyEvent);

    AppSettings& settings = c_.settings();
    if (settings.isTavikEnabled()) {
        c_.keyboard().startMonitoring();
        logLine("✅ Keyboard monitoring started");
    } else {
        logLine(std::string("⚠️ Keyboard monitoring not started - isEnabled: ") +
                boolText(settings.isTavikEnabled()));
    }

    setupBackgroundModeDetection();
    setupMenuBar();
    startUpdateChecks();
    startHealthCheckTimer();

    hasCompletedInitialization_ = true;
    logLine("✅ Tavik initialized successfully!");
}

// Resolves the saved selection against the catalogue and loads either that pack or the
// alphabetically first one. With an empty catalogue nothing is loaded.
void AppDelegate::loadSelectedSoundPack() {
    AppSettings& settings = c_.settings();
    auto& catalogue = c_.loader().loadedSoundPacks;
    std::string id = settings.selectedSoundPackID();
    logLine("📋 Selected sound pack ID: " + logText(id));
    // IDs with the keyboard- prefix lose its nine characters and are saved back: keyboard-blue
    // becomes blue.
    if (id.starts_with("keyboard-")) {
        id.erase(0, 9);
        settings.setSelectedSoundPackID(id);
        logLine("🔄 Migrated ID to: " + logText(id));
    }

    if (const auto it = catalogue.find(id); it != catalogue.end()) {
        try {
            // The file stamp is taken before loading, so a later reload can tell whether the
            // pack's files changed.
            rememberSelectedPackFiles();
            c_.engine().loadSoundPack(it->second);
            c_.engine().setVolume(settings.volume());
            logLine("✅ Audio engine initialized with: " + logText(it->second.config.name));
        } catch (const std::exception& error) {
            logLine("❌ Failed to initialize audio engine: " +
                    logText(error.what(), kMaxLogErrorBytes));
        }
        return;
    }

    const auto identifiers = sortedKeys(catalogue);
    logLine("⚠️ Sound pack not found: " + logText(id));
    logLine("📋 Available sound packs: " + sortedIdentifiersText(identifiers));
    if (identifiers.empty())
        return;
    // The fallback is saved as the selection only after it loads. A failed load leaves the saved
    // ID unchanged.
    const std::string& fallback = identifiers.front();
    const SoundPack& pack = catalogue.at(fallback);
    try {
        c_.engine().loadSoundPack(pack);
    } catch (const std::exception& error) {
        logLine("❌ Failed to load fallback sound pack: " +
                logText(error.what(), kMaxLogErrorBytes));
        return;
    }
    c_.engine().setVolume(settings.volume());
    settings.setSelectedSoundPackID(fallback);
    logLine("✅ Fallback: Loaded " + logText(pack.config.name) + " (ID: " + logText(fallback) + ")");
}

void AppDelegate::watchUserSoundPackFolders() {
    // Reloads are started by the folder watcher, and their results come back through onReloaded or
    // onFailed. A failure only logs, so the catalogue in use stays.
    packReloader_ = std::make_unique<SoundPackReloader>();
    packReloader_->onReloaded = [this](SoundPackLoader::Catalogue catalogue) {
        handleSoundPacksReloaded(std::move(catalogue));
    };
    packReloader_->onFailed = [](const std::string& error) {
        logLine("❌ Failed to load sound packs: " + logText(error, kMaxLogErrorBytes));
    };
    packFolderWatcher_ =
        std::make_unique<SoundPackFolderWatcher>(SoundPackLoader::userSoundPackFolders());
    packFolderWatcher_->onChange = [this] { handleSoundPackFoldersChanged(); };
}

// The catalogue is read anew off the main thread; until it is ready the old one serves.
void AppDelegate::handleSoundPackFoldersChanged() {
    logLine("📂 Sound pack folders changed, reloading sound packs");
    packReloader_->reload();
}

// A selected pack that is gone falls back as at launch; one whose files changed is
// prepared again, so that what plays is what the folder now holds.
void AppDelegate::handleSoundPacksReloaded(SoundPackLoader::Catalogue catalogue) {
    // The catalogue is replaced first, so that loadSelectedSoundPack and the menu see the new one.
    c_.loader().loadedSoundPacks = std::move(catalogue);
    const std::string selected = c_.settings().selectedSoundPackID();
    const auto& packs = c_.loader().loadedSoundPacks;
    // If the selected pack's folder was removed, the launch fallback runs. If its files changed,
    // or the engine holds a different version of it, it is loaded again. Otherwise the engine
    // keeps playing untouched.
    if (const auto it = packs.find(selected); it == packs.end()) {
        loadSelectedSoundPack();
    } else if (SoundPackLoader::filesStamp(it->second) != selectedPackFiles_ ||
               c_.engine().currentSoundPack() != it->second) {
        const SoundPack pack = it->second;
        rememberSelectedPackFiles();
        logLine("🔄 Sound pack " + logText(selected) + " changed on disk, preparing it again");
        try {
            c_.engine().loadSoundPack(pack);
            logLine("✅ Switched to sound pack: " + logText(pack.config.name) +
                    " (ID: " + logText(selected) + ")");
        } catch (const std::exception& error) {
            logLine("❌ Failed to load sound pack: " + logText(error.what(), kMaxLogErrorBytes));
        }
    }
    rebuildMenu();
}

// An empty stamp stands for a selection missing from the catalogue.
void AppDelegate::rememberSelectedPackFiles() {
    const auto& packs = c_.loader().loadedSoundPacks;
    const auto it = packs.find(c_.settings().selectedSoundPackID());
    selectedPackFiles_ =
        it == packs.end() ? std::string() : SoundPackLoader::filesStamp(it->second);
}

// Runs for each key down and up. Nothing plays or is tracked while Tavik is off, and the first key
// press is tracked once per run.
void AppDelegate::handleKeyEvent(std::string_view identifier, bool isDown) {
    if (!c_.settings().isTavikEnabled())
        return;
    c_.engine().playKeySound(identifier, isDown);
    c_.analytics().trackActualTyping(isDown);
    if (!hasTrackedFirstKeyPress_) {
        hasTrackedFirstKeyPress_ = true;
        c_.analytics().trackFirstKeyPress();
    }
}

// MARK: Health check, errors, quit

void AppDelegate::startHealthCheckTimer() {
    // Releases any earlier timer handle before making a new one.
    healthCheckTimer_.reset();
    logLine("🏥 Starting health check timer (checks every 60s)");
    healthCheckTimer_ = c_.clock->repeating(kHealthCheckInterval, [this] { performHealthCheck(); });
}

// Skipped while Tavik is off. The keyboard monitor runs its own check before its health is read,
// so the warning reflects that check.
void AppDelegate::performHealthCheck() {
    if (!c_.settings().isTavikEnabled())
        return;
    if (!c_.engine().isHealthy())
        logLine("⚠️ Health check: AudioEngine not healthy");
    KeyboardMonitor& keyboard = c_.keyboard();
    keyboard.performHealthCheck();
    if (!keyboard.isHealthy())
        logLine("⚠️ Health check: KeyboardMonitor not healthy");
}

void AppDelegate::showError(const QString& message) {
    c_.shell->runAlert(
        {DesktopShell::Alert::Style::critical, text("error"), message, {text("ok")}});
}

void AppDelegate::quitApp() {
    // Set first, so a quit request from another start is ignored from now on and the termination
    // log says graceful.
    isGracefulShutdown_ = true;
    logLine("👋 User initiated quit");

    // The key capture and the hotkey own Qt objects of the main thread, so they stop
    // here; the audio output stops on the engine's setup queue meanwhile, after the
    // set-up work queued before it, since closing the sound-server connection may take
    // a moment. The rest runs on the main thread once the output has stopped.
    c_.engine().stopAsync(
        [this] {
            logLine("✅ Graceful cleanup completed, terminating...");
            emit shutdownFinished();
            c_.shell->terminate(0);
        },
        this);
    // These run right after stopAsync is queued, while the output is still stopping.
    c_.keyboard().stopMonitoringCompletely();
    c_.hotkeys().stopMonitoring();
}

void AppDelegate::applicationWillTerminate() {
    // Guarded so that the teardown runs once, however many times termination is reported.
    if (hasTerminated_)
        return;
    hasTerminated_ = true;
    onboarding_.stop();
    healthCheckTimer_.reset();
    deferredHealthCheck_.reset();
    c_.analytics().trackAppTermination();
    // Changes are written a moment after they are made; none may be lost at the end.
    if (c_.flushPreferences)
        c_.flushPreferences();
    logLine(isGracefulShutdown_ ? "👋 Tavik terminated (graceful)" : "👋 Tavik terminated (forced)");
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    logLine(std::string("🔄 applicationShouldHandleReopen called - hasVisibleWindows: ") +
            boolText(hasVisibleWindows));
    logLine(std::string("   hasCompletedInitialization: ") + boolText(hasCompletedInitialization_));
    // Returns true in every case; the return value says nothing about whether a window was shown.
    if (!hasCompletedInitialization_) {
        logLine("   → Ignoring: App not initialized yet");
        return true;
    }
    if (launchTime_) {
        const double seconds =
            std::chrono::duration<double>(c_.clock->now() - *launchTime_).count();
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "%.1f", seconds);
        logLine(std::string("   Time since launch: ") + formatted + "s");
        // Example: 1.2 s after launch the request is ignored, while at 3.0 s or later it is
        // handled. Without a launch time the grace period is not applied.
        if (seconds < kReopenGraceSeconds) {
            logLine("   → Ignoring: Too soon after launch (likely system event)");
            return true;
        }
    }
    logLine("   → Handling reopen: User intentionally reopened app");
    // Queued with the delegate as context: dropped if the delegate is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, hasVisibleWindows] {
            // A visible window is brought back to the front, minimised or not. Otherwise a new
            // window opens on the General tab and counts as a settings opening.
            if (hasVisibleWindows && settingsWindow_) {
                c_.shell->activateApplication();
                // A minimised window comes back too.
                settingsWindow_->setWindowState(
                    (settingsWindow_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                settingsWindow_->show();
                settingsWindow_->raise();
                settingsWindow_->activateWindow();
                logLine("   ✅ Activating existing settings window");
            } else {
                c_.analytics().trackSettingsOpened();
                showSettingsWindow(SettingsView::SettingsTab::general);
                logLine("   ✅ Showing settings window");
            }
        },
        Qt::QueuedConnection);
    return true;
}

// MARK: Output device, background mode, hotkey

void AppDelegate::validateAndFixOutputDevice() {
    AppSettings& settings = c_.settings();
    const std::string stored = settings.outputDevice();
    if (stored == kSystemDefaultOutputDevice) {
        c_.engine().setOutputDevice(kSystemDefaultOutputDevice);
        return;
    }
    const auto devices = c_.devices().getAvailableDevices();
    const bool available = std::any_of(devices.begin(), devices.end(),
                                       [&](const AudioDevice& d) { return d.id == stored; });
    if (available) {
        logLine("✅ Saved output device '" + logText(stored) + "' is available");
        c_.engine().setOutputDevice(stored);
        return;
    }
    logLine("⚠️ Saved output device '" + logText(stored) + "' is not available");
    logLine("   Switching to System Default");
    settings.setOutputDevice(kSystemDefaultOutputDevice);
    c_.engine().setOutputDevice(kSystemDefaultOutputDevice);
}

// Only a fallback for the saved device resets the setting; a report about any other device changes
// nothing.
void AppDelegate::handleAudioOutputDeviceFallback(const AudioOutputDeviceFallback& fallback) {
    AppSettings& settings = c_.settings();
    if (fallback.requestedDeviceID == settings.outputDevice())
        settings.setOutputDevice(kSystemDefaultOutputDevice);
}

void AppDelegate::setupBackgroundModeDetection() {
    BackgroundModeDetector& detector = c_.background();
    // Connected before monitoring starts, so the first mode change is heard. Background mode cuts
    // the output to 5 percent and back to full.
    connect(&detector, &BackgroundModeDetector::modeChanged, this, [this](bool active) {
        c_.engine().setBackgroundModeMultiplier(active ? 0.05f : 1.0f);
        logLine(active ? "🔇 Background mode active - AudioEngine multiplier set to 0.05 (5% volume)"
                       : "🔊 Background mode inactive - AudioEngine multiplier set to 1.0 (normal "
                         "volume)");
    });
    if (c_.settings().isBackgroundModeEnabled()) {
        detector.startMonitoring();
        logLine("✅ Background mode monitoring started");
    }
}

// Once triggered, the hotkey always toggles Tavik, but monitoring starts only if a hotkey is
// saved.
void AppDelegate::setupHotkeyMonitoring() {
    HotkeyManager& hotkeys = c_.hotkeys();
    connect(&hotkeys, &HotkeyManager::hotkeyTriggered, this, &AppDelegate::toggleTavik);
    if (hasStoredHotkey())
        hotkeys.startMonitoring();
}

bool AppDelegate::hasStoredHotkey() {
    return c_.settings().globalHotkey().has_value();
}

// MARK: Tray item and menu

void AppDelegate::setupMenuBar() {
    // Created before the icon and menu are set, since both return early without it.
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    updateMenuBarButton();
    rebuildMenu();
    // Shown even without a tray: at login the panel often starts after Tavik, and Qt
    // embeds the icon as soon as a tray appears.
    statusItem_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        logLine("⚠️ No system tray is available yet; the icon appears when one starts");
    observe(NotificationName::menuBarAppearanceChanged, [this] { updateMenuBarButton(); });
    observe(NotificationName::languageChanged, [this] { handleLanguageChanged(); });
    // The menu's icons take the menu's text colour: a new appearance redraws them, once
    // the switch itself (queued by the settings) has happened.
    connect(&c_.settings(), &AppSettings::settingChanged, this, [this](const QString& key) {
        if (key == "appAppearance")
            QMetaObject::invokeMethod(
                this, [this] { rebuildMenu(); }, Qt::QueuedConnection);
    });
    // A click on the tray item opens its menu, whichever button it was.
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { handleTrayActivation(reason); });
    // Runs last, after the menu exists, because a hotkey toggles Tavik and that rebuilds the menu.
    setupHotkeyMonitoring();
}

void AppDelegate::updateMenuBarButton() {
    if (!statusItem_)
        return;
    AppSettings& settings = c_.settings();
    // The colour icon is preferred and the keyboard symbol is the fallback. If neither can be
    // made, the icon stays as it was, while the tooltip is still updated.
    if (const auto icon = MenuIcons::menuBarIcon(settings.menuBarIconOpacity())) {
        statusItem_->setIcon(*icon);
        logLine("✅ Menu bar icon set from MenuBarIcon (color mode)");
    } else if (const auto fallback = MenuIcons::keyboardSymbol(settings.menuBarIconOpacity())) {
        statusItem_->setIcon(*fallback);
        logLine("⚠️ Using fallback SF Symbol");
    }
    updateToolTip();
}

void AppDelegate::updateToolTip() {
    // Tray hosts draw a square icon and no title, so the tooltip names the program and
    // tells whether the sound is on, whatever the name setting.
    statusItem_->setToolTip(
        text(c_.settings().isTavikEnabled() ? "tray_tooltip_on" : "tray_tooltip_off"));
}

void AppDelegate::rebuildMenu() {
    if (!statusItem_)
        return;
    // Permission is passed as a function, so the menu builder asks only when it needs it. The
    // version appears only while an update is known.
    auto menu = trayMenu_.build(
        c_.settings(), c_.loader().loadedSoundPacks,
        [this] { return c_.keyboard().isKeyboardMonitoringPermissionGranted(true); },
        hasUpdateAvailable_ ? latestVersion_ : std::nullopt,
        onboarding_.keyboardAccess().canRemove());
    statusItem_->setContextMenu(menu.get());
    updateToolTip();
    // The old menu is retired rather than deleted, so a rebuild started by one of its own actions
    // finishes before deleteLater removes it.
    if (menu_)
        retire(menu_.release());
    menu_ = std::move(menu);
}

QMenu* AppDelegate::menu() const {
    return menu_.get();
}

void AppDelegate::toggleTavik() {
    AppSettings& settings = c_.settings();
    // Saves the flipped state before acting on it, so the key handler and the health check see it
    // at once.
    const bool enabled = !settings.isTavikEnabled();
    settings.setIsTavikEnabled(enabled);
    c_.analytics().trackTavikToggle(enabled);
    if (enabled) {
        if (!c_.engine().isHealthy())
            logLine(
                "⚠️ AudioEngine not healthy when enabling, this will be handled on next key "
                "press");
        c_.keyboard().startMonitoring();
        logLine("✅ Tavik enabled - keyboard monitoring started");
        // Logs an engine or capture that is not healthy half a second after enabling, instead of
        // waiting for the minute timer.
        deferredHealthCheck_ =
            c_.clock->once(kDeferredHealthCheckDelay, [this] { performHealthCheck(); });
    } else {
        c_.keyboard().stopMonitoring();
        logLine("🛑 Tavik disabled - keyboard monitoring stopped");
    }
    rebuildMenu();
    logLine(enabled ? "✅ Tavik enabled" : "✅ Tavik disabled");
}

void AppDelegate::setVolume(int tag) {
    // The menu tag is a percentage: 50 gives 0.5 to the settings and the engine, logged as 50%.
    const double volume = tag / 100.0;
    c_.settings().setVolume(volume);
    c_.engine().setVolume(volume);
    c_.analytics().trackVolumeChanged(volume, "menu");
    rebuildMenu();
    logLine("🔊 Volume set to " + std::to_string(static_cast<int>(volume * 100)) + "%");
}

void AppDelegate::selectSoundPack(const QVariant& identifier) {
    // Ignores tags that are not strings or that name no loaded pack.
    if (identifier.typeId() != QMetaType::QString)
        return;
    const std::string id = identifier.toString().toStdString();
    const auto& catalogue = c_.loader().loadedSoundPacks;
    const auto it = catalogue.find(id);
    if (it == catalogue.end())
        return;
    const SoundPack pack = it->second;
    // Saved and tracked before loading, so a pack that fails to load still stays the selection.
    c_.settings().setSelectedSoundPackID(id);
    c_.analytics().trackSoundPackSelected(id, "menu");
    try {
        c_.engine().loadSoundPack(pack);
        logLine("✅ Switched to sound pack: " + logText(pack.config.name) + " (ID: " + logText(id) +
                ")");
    } catch (const std::exception& error) {
        logLine("❌ Failed to load sound pack: " + logText(error.what(), kMaxLogErrorBytes));
    }
    rebuildMenu();
}

void AppDelegate::handleSoundPackChanged() {
    logLine("🎵 Sound pack changed, updating menu...");
    // The stamp is retaken, so the next folder reload compares against the pack now selected.
    rememberSelectedPackFiles();
    rebuildMenu();
}

void AppDelegate::handleLanguageChanged() {
    logLine("🌍 Language changed, updating UI...");
    rebuildMenu();
    // An open settings window gets its title in the new language; nothing else in it is touched
    // here.
    if (settingsWindow_)
        settingsWindow_->setWindowTitle(text("settings_title"));
}

// Only a plain trigger, such as a left click, pops the menu. It appears at the icon's bottom-left
// when the tray reports a valid area, otherwise at the cursor.
void AppDelegate::handleTrayActivation(int reason) {
    // A right click opens the context menu by itself.
    if (reason != QSystemTrayIcon::Trigger || !menu_ || !statusItem_)
        return;
    const QRect area = statusItem_->geometry();
    menu_->popup(area.isValid() ? area.bottomLeft() : QCursor::pos());
}

// MARK: Settings window

void AppDelegate::showSettings() {
    c_.analytics().trackSettingsOpened();
    showSettingsWindow(SettingsView::SettingsTab::general);
}

void AppDelegate::showSettingsWindow(SettingsView::SettingsTab initialTab) {
    // An existing window is closed and retired, so every call makes a new window on the given tab.
    if (settingsWindow_) {
        settingsWindow_->close();
        retire(settingsWindow_.release());
    }
    auto window = std::make_unique<SettingsView>(c_.settingsView(), initialTab);
    // Titled, closable and minimisable, not resizable. An ordinary window: it does not
    // stay above the others, such as the browser its own links open.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(text("settings_title"));
    window->setWindowIcon(MenuIcons::applicationIcon());
    // Centred on the primary screen's free area. Without a primary screen the window keeps its
    // default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    c_.shell->activateApplication();
    window->show();
    window->raise();
    window->activateWindow();
    settingsWindow_ = std::move(window);
}

// MARK: Updates

void AppDelegate::startUpdateChecks() {
    // Without an update checker, as in tests, neither checks nor their observers are set up.
    if (!c_.updates)
        return;
    c_.updates().startPeriodicCheck();
    observe(NotificationName::updateAvailable,
            [this](const UpdateAvailable& update) { handleUpdateAvailable(update); });
    observe(NotificationName::updateUnavailable,
            [this](const UpdateUnavailable& result) { handleUpdateUnavailable(result); });
}

void AppDelegate::handleUpdateAvailable(const UpdateAvailable& update) {
    hasUpdateAvailable_ = true;
    // Example: version V with build 7 is kept as "V (7)" for the menu.
    latestVersion_ = QStringLiteral("%1 (%2)").arg(QString::fromStdString(update.version),
                                                   QString::number(update.build));
    logLine("📢 Update available: " + update.version);
    c_.analytics().trackUpdateAvailable(build::kVersion, update.version);
    rebuildMenu();
}

void AppDelegate::handleUpdateUnavailable(const UpdateUnavailable& result) {
    hasUpdateAvailable_ = false;
    latestVersion_.reset();
    logLine(result.temporarilyUnavailable ? "Update information is temporarily unavailable"
                                          : "✅ Already up to date");
    rebuildMenu();
}

void AppDelegate::openAvailableUpdate() {
    // The action is tracked on every click, even when nothing is opened below.
    c_.analytics().trackUpdateAction("open_direct_download",
                                     latestVersion_ ? std::optional(latestVersion_->toStdString())
                                                    : std::nullopt);
    // Only the official download page, after every check of the feed, is ever opened.
    UpdateChecker& updates = c_.updates();
    // The URL is opened only while the checker still reports an update and has a direct link.
    if (updates.hasUpdateAvailable() && updates.directUpdateURL())
        c_.shell->openUrl(*updates.directUpdateURL());
}

// MARK: Permission

void AppDelegate::requestPermission() {
    onboarding_.requestFromMenu();
}

void AppDelegate::handlePermissionGranted() {
    // The menu is rebuilt to reflect the grant. Capture resumes only when Tavik is on, and the
    // hotkey only when one is saved.
    rebuildMenu();
    if (c_.settings().isTavikEnabled())
        c_.keyboard().startMonitoring();
    if (hasStoredHotkey()) {
        logLine("🎹 Starting hotkey monitoring after permission grant...");
        c_.hotkeys().startMonitoring();
    }
}

void AppDelegate::handleKeyboardMonitoringPermissionRevoked() {
    logLine("🚨 Received Input Monitoring permission revoked notification");
    // Tracked at once; the menu and hotkey changes wait for the event loop.
    c_.analytics().trackPermissionRevoked("system");
    // Queued with the delegate as context: dropped if the delegate is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            logLine("🔄 Updating menu to show Input Monitoring permission warning...");
            rebuildMenu();
            c_.hotkeys().stopMonitoring();
        },
        Qt::QueuedConnection);
}

void AppDelegate::handleKeyboardMonitoringPermissionRestored() {
    logLine("✅ Received Input Monitoring permission restored notification");
    // Like the revoke handler: tracked at once, then the menu is rebuilt and a saved hotkey
    // restarted from the event loop.
    c_.analytics().trackPermissionRestored("system");
    QMetaObject::invokeMethod(
        this,
        [this] {
            logLine("🔄 Updating menu to remove Input Monitoring permission warning...");
            rebuildMenu();
            if (hasStoredHotkey()) {
                logLine("🎹 Restarting hotkey monitoring...");
                c_.hotkeys().startMonitoring();
            }
        },
        Qt::QueuedConnection);
}

// MARK: Helpers

template <typename Payload, typename Handler>
void AppDelegate::observe(NotificationType<Payload> type, Handler handler) {
    // Each id is kept for the destructor, and the delegate is passed as context.
    observers_.push_back(c_.notifications->addObserver(type, std::move(handler), this));
}

void AppDelegate::retire(QObject* replaced) {
    // Drops pointers to objects already deleted, so the list holds only pending ones. deleteLater
    // then removes this one on a later turn of the event loop.
    std::erase_if(retired_, [](const QPointer<QObject>& object) { return object.isNull(); });
    retired_.emplace_back(replaced);
    replaced->deleteLater();
}

QString AppDelegate::text(const char* key) const {
    // Looks the key up in the current language on every call, so menus built later use a changed
    // language.
    return c_.language().localizedString(key);
}

} // namespace tavik
