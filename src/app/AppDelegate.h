// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppComponents.h"
#include "app/PermissionOnboarding.h"
#include "app/TrayMenu.h"
#include "models/SoundPack.h"
#include "platform/Clock.h"
#include "platform/NotificationNames.h"
#include "views/SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace tavik {

class NotificationCenter;
class SoundPackFolderWatcher;
class SoundPackReloader;
enum class InstanceRequest;

// The spine of the running application: start-up, the key-event wiring, the health
// check, the tray item, reopen and quit. The tray menu's content and the permission
// onboarding are components of their own. Main thread only.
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
    void openAvailableUpdate();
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
    bool isPermissionPollRunning() const { return onboarding_.isPollRunning(); }

signals:
    // Emitted once the quit's shutdown steps have all finished; tests may wait on it.
    void shutdownFinished();

private:
    // None when this is the only instance; otherwise the exit status after asking the
    // running one to reopen: 0 when it took the request, 1 when it did not.
    std::optional<int> handOverToRunningInstance();
    void handleInstanceRequest(InstanceRequest request);
    void initializeApp();
    void loadSelectedSoundPack();
    void watchUserSoundPackFolders();
    void handleSoundPackFoldersChanged();
    void handleSoundPacksReloaded(std::map<std::string, SoundPack> catalogue);
    // Notes what the selected pack's files are now, to tell later whether they changed.
    void rememberSelectedPackFiles();
    void handleKeyEvent(std::string_view identifier, bool isDown);
    void startHealthCheckTimer();
    void performHealthCheck();
    void showError(const QString& message);

    void validateAndFixOutputDevice();
    void handleAudioOutputDeviceFallback(const AudioOutputDeviceFallback& fallback);
    void setupBackgroundModeDetection();
    void setupHotkeyMonitoring();

    void setupMenuBar();
    void updateMenuBarButton();
    void updateToolTip();
    void rebuildMenu();
    void handleSoundPackChanged();
    void handleLanguageChanged();
    void handleTrayActivation(int reason);
    void startUpdateChecks();
    void handleUpdateAvailable(const UpdateAvailable& update);
    void handleUpdateUnavailable(const UpdateUnavailable& result);

    void handlePermissionGranted();
    void handleKeyboardMonitoringPermissionRevoked();
    void handleKeyboardMonitoringPermissionRestored();
    bool hasStoredHotkey();

    // Observes `type` for as long as the delegate lives.
    template <typename Payload, typename Handler>
    void observe(NotificationType<Payload> type, Handler handler);
    QString text(const char* key) const;
    // Deletes a replaced window or menu once control is back in the event loop: it may be
    // running the action that replaced it.
    void retire(QObject* replaced);

    AppComponents c_;
    TrayMenu trayMenu_;
    PermissionOnboarding onboarding_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<SettingsView> settingsWindow_;
    std::unique_ptr<SoundPackFolderWatcher> packFolderWatcher_;
    std::unique_ptr<SoundPackReloader> packReloader_;
    // The selected pack's files when it was chosen or last prepared (filesStamp).
    std::string selectedPackFiles_;
    bool isGracefulShutdown_ = false;
    bool hasCompletedInitialization_ = false;
    bool hasTerminated_ = false;
    std::optional<Clock::TimePoint> launchTime_;
    std::unique_ptr<Clock::Timer> healthCheckTimer_;
    std::unique_ptr<Clock::Timer> deferredHealthCheck_;
    bool hasTrackedFirstKeyPress_ = false;
    // The offered release as the menu shows it: "1.3.0 (42)", or the version alone.
    bool hasUpdateAvailable_ = false;
    std::optional<QString> latestVersion_;
    std::vector<std::uint64_t> observers_;
    // Retired windows and menus not deleted yet. The windows use the components, so
    // whatever is left of them goes with the delegate, not at some later turn of the
    // event loop, when the components may be gone.
    std::vector<QPointer<QObject>> retired_;
};

} // namespace tavik
