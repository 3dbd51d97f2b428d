// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/InputAccess.h"
#include "platform/KeyEventSource.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

class NotificationCenter;

// The single place where key events enter the application. It listens to every key of
// the user, names each physical key by its pack key identifier and reports presses and
// releases through keyEvent: a held key is reported pressed once however often the
// keyboard repeats it, and modifier keys are reported from the changes of the modifier
// flags. It also watches the input permission and repairs a capture that stopped.
//
// Main thread only: the key events, the timer and every call arrive there.
class KeyboardMonitor : public QObject {
    Q_OBJECT

public:
    static KeyboardMonitor& shared();

    // The clock runs the permission check; the permission's loss and return are posted on
    // `notifications`.
    KeyboardMonitor(KeyEventSource& source, InputAccess& access, NotificationCenter& notifications,
                    Clock& clock = Clock::system());
    ~KeyboardMonitor();
    KeyboardMonitor(const KeyboardMonitor&) = delete;
    KeyboardMonitor& operator=(const KeyboardMonitor&) = delete;

    // Whether sound is enabled; read before a restart once the permission returns.
    std::function<bool()> isTavikEnabled = [] { return true; };

    void startMonitoring();
    void stopMonitoring();

    static std::optional<std::string_view> mapCGKeyCodeToString(std::int64_t keyCode);

    // The permission: granted when a keyboard device can be read or, outside a Wayland
    // session, the X display offers raw key events. With logDetails the answer is
    // explained in the log. In a Wayland session without it, monitoring still listens
    // through the X display (XWayland windows only) and moves to the devices once they
    // can be read.
    static bool isKeyboardMonitoringPermissionGranted(InputAccess& access, bool logDetails);
    bool isKeyboardMonitoringPermissionGranted(bool logDetails) {
        return isKeyboardMonitoringPermissionGranted(access_, logDetails);
    }
    // Linux has no consent prompt: this checks again and logs what the user can do.
    static void requestKeyboardMonitoringPermission(InputAccess& access);
    void requestKeyboardMonitoringPermission() { requestKeyboardMonitoringPermission(access_); }

    void startPermissionCheck();
    void performHealthCheck();
    void recoverEventTap();
    bool isHealthy() const;
    void stopMonitoringCompletely();

    // The permission timer's action, every two seconds while the timer runs.
    void permissionCheckTick();

    bool isMonitoring() const { return isMonitoring_; }
    bool wasMonitoring() const { return wasMonitoring_; }
    const std::vector<std::string_view>& pressedKeys() const { return pressedKeys_; }
    std::uint64_t previousModifierFlags() const { return previousModifierFlags_; }
    bool hasPermissionCheckTimer() const { return permissionCheckTimer_ != nullptr; }

signals:
    // Every press (true) and release (false), emitted synchronously inside the event.
    // The identifier points into a static table and stays valid for the process.
    void keyEvent(std::string_view identifier, bool isDown);

private:
    void handleKeyEvent(const KeyEvent& event);
    void handleModifierKeyChange(const KeyEvent& event);
    void removeEventTap();
    void moveCaptureToDevices();
    bool isPressed(std::string_view identifier) const;
    void insertPressed(std::string_view identifier);
    void removePressed(std::string_view identifier);
    void report(std::string_view identifier, bool isDown);

    KeyEventSource& source_;
    InputAccess& access_;
    std::unique_ptr<KeyEventSubscription> eventTap_;
    bool isMonitoring_ = false;
    // Monitoring runs without the permission: through the display in a Wayland session.
    bool listensWithoutPermission_ = false;
    // Identifiers from the static key table; a flat list with room for all of them, so
    // that a key press never allocates.
    std::vector<std::string_view> pressedKeys_;
    std::uint64_t previousModifierFlags_ = 0;
    NotificationCenter& notifications_;
    Clock& clock_;
    std::unique_ptr<Clock::Timer> permissionCheckTimer_;
    bool wasMonitoring_ = false;
    std::int64_t eventTapCheckCounter_ = 0;
    // Queued work runs only while this monitor exists.
    QObject lifetime_;
};

} // namespace tavik
