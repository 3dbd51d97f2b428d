// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppComponents.h"

#include "analytics/AnalyticsService.h"
#include "analytics/UsageEventJournal.h"
#include "platform/KeyboardAccessHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "platform/ResourceLocator.h"
#include "services/AppSettings.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "services/BackgroundModeDetector.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SoundPackLoader.h"
#include "services/UpdateChecker.h"

namespace tavik {

// The key capture, the notification centre and the keyboard access helper are reached now. Every
// other component is reached through a getter that calls its shared() only when invoked.
AppComponents AppComponents::shared(DesktopShell& shell, SingleInstance& instance) {
    // The key capture reads a preference; it is looked up when needed so that the
    // settings are created by the start-up, not before it.
    KeyboardMonitor::shared().isTavikEnabled = [] {
        // Reads the setting anew on every call, so a toggle is seen by the key capture without
        // rewiring it.
        return AppSettings::shared().isTavikEnabled();
    };

    AppComponents components;
    components.loader = []() -> SoundPackLoader& { return SoundPackLoader::shared(); };
    components.engine = []() -> AudioEngine& { return AudioEngine::shared(); };
    components.devices = []() -> AudioDeviceManager& { return AudioDeviceManager::shared(); };
    components.keyboard = []() -> KeyboardMonitor& { return KeyboardMonitor::shared(); };
    components.hotkeys = []() -> HotkeyManager& { return HotkeyManager::shared(); };
    components.settings = []() -> AppSettings& { return AppSettings::shared(); };
    components.background = []() -> BackgroundModeDetector& {
        return BackgroundModeDetector::shared();
    };
    components.analytics = []() -> AnalyticsService& { return AnalyticsService::shared(); };
    components.language = []() -> LanguageManager& { return LanguageManager::shared(); };
    components.launchAtLogin = []() -> LaunchAtLoginManager& {
        return LaunchAtLoginManager::shared();
    };
    components.updates = []() -> UpdateChecker& { return UpdateChecker::shared(); };
    components.notifications = &NotificationCenter::shared();
    components.shell = &shell;
    components.instance = &instance;
    // A function-local static: built on the first call and shared by every later one. It lives
    // until the program exits, so the pointer stored below stays valid.
    static KeyboardAccessHelper keyboardAccess(KeyboardAccessHelper::systemPaths());
    components.keyboardAccess = &keyboardAccess;
    // The directories are looked up only when the delegate calls this. It returns whether the
    // analytics service took a configuration.
    components.configureAnalytics = [] {
        return AnalyticsService::shared().configureFromResources(
            ResourceLocator::configurationDirectory(), UsageEventJournal::defaultStateDirectory());
    };
    components.flushPreferences = [] { PreferencesStore::shared().flush(); };
    return components;
}

// Hands each tab only the getters and pointers it uses. The getters are passed on as they are, and
// systemLanguages may still be null.
SettingsView::Components AppComponents::settingsView() const {
    return {language,
            notifications,
            {settings, language, analytics, hotkeys, launchAtLogin},
            {settings, language, analytics, loader, engine, devices, background},
            {settings, language, analytics, shell, systemLanguages}};
}

} // namespace tavik
