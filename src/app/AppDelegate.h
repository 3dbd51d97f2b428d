// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppComponents.h"
#include "views/SettingsView.h"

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

struct Notification;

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
    void showSettings();
    void quitApp();

    // Opens a new settings window on `initialTab`, replacing one that is open.
    void showSettingsWindow(SettingsView::SettingsTab initialTab);
    // The settings window while it exists: from its first opening until the next one
    // replaces it; closing it only hides it.
    SettingsView* settingsWindow() const { return settingsWindow_.get(); }

    // The tray item's current menu, rebuilt whole whenever what it shows may change.
    QMenu* menu() const;
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    bool hasCompletedInitialization() const { return hasCompletedInitialization_; }
    bool isPermissionPollRunning() const;

    // Called once the quit's shutdown steps have all finished; tests may wait on it.
    std::function<void()> onShutdownFinished;

private:
    bool isAnotherInstanceRunning();
    void initializeApp();
    void loadSelectedSoundPack();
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
    void handleTrayActivation(int reason);
    std::chrono::steady_clock::time_point now() const;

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
    std::unique_ptr<SettingsView> settingsWindow_;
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
