// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "views/SettingsView.h"

#include <functional>

namespace tavik {

class AnalyticsService;
class AppSettings;
class AudioDeviceManager;
class AudioEngine;
class BackgroundModeDetector;
class DesktopShell;
class HotkeyManager;
class KeyboardAccessHelper;
class KeyboardMonitor;
class LanguageManager;
class LaunchAtLoginManager;
class NotificationCenter;
class SingleInstance;
class SoundPackLoader;
class SystemLanguages;
class UpdateChecker;

// Everything the delegate drives. Each is reached through a getter so that a component
// is created when the start-up first needs it (a second instance creates almost none).
struct AppComponents {
    std::function<SoundPackLoader&()> loader;
    std::function<AudioEngine&()> engine;
    std::function<AudioDeviceManager&()> devices;
    std::function<KeyboardMonitor&()> keyboard;
    std::function<HotkeyManager&()> hotkeys;
    std::function<AppSettings&()> settings;
    std::function<BackgroundModeDetector&()> background;
    std::function<AnalyticsService&()> analytics;
    std::function<LanguageManager&()> language;
    std::function<LaunchAtLoginManager&()> launchAtLogin;
    // Absent in tests that do not look for updates.
    std::function<UpdateChecker&()> updates;
    NotificationCenter* notifications = nullptr;
    DesktopShell* shell = nullptr;
    // Present in the real application; tests without one are always the only instance.
    SingleInstance* instance = nullptr;
    // Switches keyboard access through pkexec; absent, the one-step access is not offered.
    KeyboardAccessHelper* keyboardAccess = nullptr;
    // The time of the delegate's timers and of the reopen grace period.
    Clock* clock = &Clock::system();
    // The desktop's preferred languages; none means the locale environment's.
    const SystemLanguages* systemLanguages = nullptr;
    // Configures the usage-events client; returns whether one was configured.
    std::function<bool()> configureAnalytics;
    // Writes the preference changes still waiting and returns once they are on disk.
    std::function<void()> flushPreferences;

    // What the settings window and each of its tabs use, out of these.
    SettingsView::Components settingsView() const;

    // The shared instances of the running application; also points the key capture and
    // the hotkey at the settings they read.
    static AppComponents shared(DesktopShell& shell, SingleInstance& instance);
};

} // namespace tavik
