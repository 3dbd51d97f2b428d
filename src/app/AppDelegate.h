// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tavik {

class AnalyticsService;
class AppSettings;
class AudioDeviceManager;
class AudioEngine;
class BackgroundModeDetector;
class DesktopShell;
class HotkeyManager;
class KeyboardMonitor;
class LanguageManager;
class LaunchAtLoginManager;
class NotificationCenter;
class SingleInstance;
class SoundPackFolderWatcher;
class SoundPackLoader;
enum class InstanceRequest;
struct Notification;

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
    NotificationCenter* notifications = nullptr;
    DesktopShell* shell = nullptr;
    // Present in the real application; tests without one are always the only instance.
    SingleInstance* instance = nullptr;
    // Configures the usage-events client; returns whether one was configured.
    std::function<bool()> configureAnalytics;

    // The shared instances of the running application; also points the key capture and
    // the hotkey at the settings they read.
    static AppComponents shared(DesktopShell& shell, SingleInstance& instance);
};

// The spine of the running application: start-up, the tray item and its menu, the
// key-event wiring, the health check, permission onboarding, reopen and quit.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppComponents components, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Application hooks.
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillTerminate();

    // Menu actions.
    void toggleTavik();
    void setVolume(int tag);
    void selectSoundPack(const QVariant& identifier);
    void requestPermission();
    void quitApp();

    // The tray item's current menu, rebuilt whole whenever what it shows may change.
    QMenu* menu() const;
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    bool hasCompletedInitialization() const { return hasCompletedInitialization_; }
    bool isPermissionPollRunning() const;

    // Called once the quit's shutdown steps have all finished; tests may wait on it.
    std::function<void()> onShutdownFinished;

private:
    bool isAnotherInstanceRunning();
    void handleInstanceRequest(InstanceRequest request);
    void initializeApp();
    void loadSelectedSoundPack();
    void watchUserSoundPackFolders();
    void handleSoundPackFoldersChanged();
    void handleKeyEvent(std::string_view identifier, bool isDown);
    void startHealthCheckTimer();
    void performHealthCheck();
    void showError(const QString& message);

    void validateAndFixOutputDevice();
    void handleAudioOutputDeviceFallback(const Notification& notification);
    void setupBackgroundModeDetection();
    void setupHotkeyMonitoring();

    void setupMenuBar();
    void updateMenuBarButton();
    void rebuildMenu();
    std::unique_ptr<QMenu> createMenu();
    QMenu* createVolumeSubmenu(QMenu* parent);
    QMenu* createSoundPackSubmenu(QMenu* parent);
    void handleSoundPackChanged();
    void handleLanguageChanged();

    void runLaunchOnboarding();
    void startPermissionMonitoring();
    void permissionPollTick();
    void showPermissionAlert();
    void openInputMonitoringSettings();
    void handleKeyboardMonitoringPermissionRevoked();
    void handleKeyboardMonitoringPermissionRestored();
    bool hasStoredHotkey();

    void observe(const char* name, std::function<void(const Notification&)> handler);
    QString text(const char* key) const;

    AppComponents c_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<SoundPackFolderWatcher> packFolderWatcher_;
    bool isGracefulShutdown_ = false;
    bool hasCompletedInitialization_ = false;
    bool hasTerminated_ = false;
    std::optional<std::chrono::steady_clock::time_point> launchTime_;
    QPointer<QTimer> permissionCheckTimer_;
    QPointer<QTimer> healthCheckTimer_;
    bool hasTrackedFirstKeyPress_ = false;
    std::vector<std::uint64_t> observers_;
};

} // namespace tavik
