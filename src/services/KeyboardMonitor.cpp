// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeyboardMonitor.h"

#include "BuildConfig.h"
#include "models/KeyCodeTable.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/ResourceLocator.h"
#include "platform/SystemKeyEventSource.h"

#include <QMetaObject>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavik {
namespace {
constexpr std::uint64_t kMonitoredEvents = eventMaskBit(KeyEventType::keyDown) |
                                           eventMaskBit(KeyEventType::keyUp) |
                                           eventMaskBit(KeyEventType::flagsChanged);
constexpr auto kPermissionCheckInterval = std::chrono::seconds(2);
constexpr std::int64_t kTapCheckEveryNthEvent = 100;

struct ModifierKey {
    std::int64_t keyCode;
    std::uint64_t flag;
};
// The modifier keys and their flag bits; left and right keys of a kind share one bit.
// Caps Lock (57) is deliberately absent.
constexpr ModifierKey kModifierKeys[] = {
    {54, ModifierFlag::command}, {55, ModifierFlag::command}, {56, ModifierFlag::shift},
    {58, ModifierFlag::option},  {59, ModifierFlag::control}, {60, ModifierFlag::shift},
    {61, ModifierFlag::option},  {62, ModifierFlag::control},
};

const char* text(bool value) {
    return value ? "true" : "false";
}

std::string executablePath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("unknown") : path.string();
}

std::string udevRulePath() {
    const auto resources = ResourceLocator::directory();
    const auto rule = std::filesystem::path("udev") / "70-tavik-input.rules";
    return resources ? (*resources / rule).string() : ("share/tavik" / rule).string();
}
} // namespace

KeyboardMonitor& KeyboardMonitor::shared() {
    static KeyboardMonitor monitor(SystemKeyEventSource::shared(), SystemKeyEventSource::shared(),
                                   NotificationCenter::shared());
    return monitor;
}

KeyboardMonitor::KeyboardMonitor(KeyEventSource& source, InputAccess& access,
                                 NotificationCenter& notifications, Clock& clock)
    : source_(source), access_(access), notifications_(notifications), clock_(clock) {
    pressedKeys_.reserve(KeyCodeTable::entries().size());
}

KeyboardMonitor::~KeyboardMonitor() = default;

std::optional<std::string_view> KeyboardMonitor::mapCGKeyCodeToString(std::int64_t keyCode) {
    if (keyCode < 0 || keyCode > KeyCodeTable::kHighestCode)
        return std::nullopt;
    return KeyCodeTable::identifierForMacKeyCode(static_cast<int>(keyCode));
}

void KeyboardMonitor::startMonitoring() {
    if (isMonitoring_) {
        logLine("⚠️ Keyboard monitoring already active");
        return;
    }
    const bool granted = isKeyboardMonitoringPermissionGranted(true);
    if (!granted) {
        logLine("❌ Input Monitoring permission not granted");
        requestKeyboardMonitoringPermission();
        // On Wayland the display still hears XWayland windows while the user sets up
        // access to the devices.
        if (!canCaptureKeys(access_))
            return;
    }
    eventTap_ = source_.subscribe(kMonitoredEvents,
                                  [this](const KeyEvent& event) { handleKeyEvent(event); });
    if (!eventTap_) {
        logLine("❌ Failed to create event tap");
        return;
    }
    isMonitoring_ = true;
    listensWithoutPermission_ = !granted;
    logLine("✅ Keyboard monitoring started (listen-only mode)");
    startPermissionCheck();
}

void KeyboardMonitor::stopMonitoring() {
    if (!isMonitoring_)
        return;
    removeEventTap();
    pressedKeys_.clear();
    previousModifierFlags_ = 0;
    logLine("🛑 Keyboard monitoring stopped");
}

void KeyboardMonitor::removeEventTap() {
    if (eventTap_)
        eventTap_->cancel();
    eventTap_.reset();
    isMonitoring_ = false;
}

void KeyboardMonitor::handleKeyEvent(const KeyEvent& event) {
    ++eventTapCheckCounter_;
    if (eventTapCheckCounter_ % kTapCheckEveryNthEvent == 0 && eventTap_ &&
        !eventTap_->isEnabled()) {
        logLine("⚠️ Event tap disabled unexpectedly, attempting recovery...");
        QMetaObject::invokeMethod(
            &lifetime_, [this] { recoverEventTap(); }, Qt::QueuedConnection);
        return;
    }
    if (event.type == KeyEventType::flagsChanged) {
        handleModifierKeyChange(event);
        return;
    }
    const auto identifier = mapCGKeyCodeToString(event.keyCode);
    if (!identifier)
        return;
    if (event.type == KeyEventType::keyDown) {
        // The set alone suppresses auto-repeat; the event's repeat flag is not needed.
        if (isPressed(*identifier))
            return;
        insertPressed(*identifier);
        report(*identifier, true);
        return;
    }
    // A release is reported even for a key never seen pressed (held before the start).
    removePressed(*identifier);
    report(*identifier, false);
}

void KeyboardMonitor::handleModifierKeyChange(const KeyEvent& event) {
    const auto* key =
        std::find_if(std::begin(kModifierKeys), std::end(kModifierKeys),
                     [&](const ModifierKey& k) { return k.keyCode == event.keyCode; });
    if (key == std::end(kModifierKeys))
        return;
    const auto identifier = mapCGKeyCodeToString(event.keyCode);
    const bool isSet = (event.flags & key->flag) != 0;
    const bool wasSet = (previousModifierFlags_ & key->flag) != 0;
    // The flags are compared per bit: Command pressed while Shift is held is a change of
    // the Command bit alone. The second key of a kind changes no bit and is not reported.
    if (isSet && !wasSet && !isPressed(*identifier)) {
        insertPressed(*identifier);
        report(*identifier, true);
    } else if (!isSet && wasSet) {
        // Both keys of the kind are up now, whichever went first: rolling from Left to
        // Right Shift must not leave Left Shift held, or its next press would be silent.
        for (const auto& kin : kModifierKeys) {
            if (kin.flag == key->flag)
                removePressed(*mapCGKeyCodeToString(kin.keyCode));
        }
        report(*identifier, false);
    }
    previousModifierFlags_ = event.flags;
}

bool KeyboardMonitor::isPressed(std::string_view identifier) const {
    return std::find(pressedKeys_.begin(), pressedKeys_.end(), identifier) != pressedKeys_.end();
}

void KeyboardMonitor::insertPressed(std::string_view identifier) {
    pressedKeys_.push_back(identifier);
}

void KeyboardMonitor::removePressed(std::string_view identifier) {
    const auto it = std::find(pressedKeys_.begin(), pressedKeys_.end(), identifier);
    if (it == pressedKeys_.end())
        return;
    *it = pressedKeys_.back();
    pressedKeys_.pop_back();
}

void KeyboardMonitor::report(std::string_view identifier, bool isDown) {
    emit keyEvent(identifier, isDown);
}

bool KeyboardMonitor::isKeyboardMonitoringPermissionGranted(InputAccess& access, bool logDetails) {
    return isInputAccessGranted(access, logDetails);
}

void KeyboardMonitor::requestKeyboardMonitoringPermission(InputAccess& access) {
    logLine("🔓 Requesting Input Monitoring permission with prompt...");
    logLine(std::string("   Bundle ID: ") + build::kAppId);
    logLine("   App Path: " + logText(executablePath()));
    // Nothing to ask the system for: the answer is whether access exists now.
    const bool devices = access.deviceAccessStatus() == AccessStatus::granted;
    const bool display = access.displayAccessGranted();
    // The display alone grants nothing in a Wayland session: the permission decides.
    const bool effective = isKeyboardMonitoringPermissionGranted(access, false);
    logLine(std::string("   evdev request result: ") + text(devices));
    logLine(std::string("   X11 request result: ") + text(display));
    logLine(std::string("   Effective request result: ") + text(effective));
    if (effective) {
        logLine("   ✅ Permission already granted!");
        return;
    }
    logLine(
        "   ⚠️ Permission not yet granted. User needs to allow reading the keyboard devices.");
    logLine("   ℹ️  Steps: join the input group (sudo usermod -aG input $USER), or install " +
            logText(udevRulePath()) +
            " into /etc/udev/rules.d/ and run sudo udevadm trigger; then log out and in again");
}

void KeyboardMonitor::startPermissionCheck() {
    // A restart replaces the running schedule.
    permissionCheckTimer_ =
        clock_.repeating(kPermissionCheckInterval, [this] { permissionCheckTick(); });
    wasMonitoring_ = true;
    logLine("✅ Permission monitoring started (checks every 2s)");
}

void KeyboardMonitor::permissionCheckTick() {
    const bool granted = isKeyboardMonitoringPermissionGranted(false);
    if (granted) {
        if (isMonitoring_ && listensWithoutPermission_) {
            moveCaptureToDevices();
            return;
        }
        // A capture can die while access holds, as when the X display goes and is back
        // before this check: repaired here rather than at the next health check.
        if (isMonitoring_ && !isHealthy())
            QMetaObject::invokeMethod(
                &lifetime_, [this] { recoverEventTap(); }, Qt::QueuedConnection);
        if (isMonitoring_ || !wasMonitoring_)
            return;
        logLine("✅ Input Monitoring permission restored - restarting monitoring");
        wasMonitoring_ = false;
        QMetaObject::invokeMethod(
            &lifetime_,
            [this] {
                if (!isTavikEnabled || !isTavikEnabled())
                    return;
                startMonitoring();
                notifications_.post(NotificationName::keyboardMonitoringPermissionRestored);
            },
            Qt::QueuedConnection);
        return;
    }
    // A capture that started without the permission has nothing to lose.
    if (!isMonitoring_ || listensWithoutPermission_)
        return;
    logLine("🚨 Input Monitoring permission was revoked - stopping monitoring");
    wasMonitoring_ = true;
    QMetaObject::invokeMethod(
        &lifetime_,
        [this] {
            stopMonitoring();
            notifications_.post(NotificationName::keyboardMonitoringPermissionRevoked);
        },
        Qt::QueuedConnection);
}

void KeyboardMonitor::moveCaptureToDevices() {
    logLine("✅ Keyboard devices can be read now: key capture moves from X11 to the devices");
    removeEventTap(); // held keys and modifier flags stay as they are
    startMonitoring();
}

void KeyboardMonitor::performHealthCheck() {
    if (!isMonitoring_)
        return;
    if (!eventTap_) {
        logLine("⚠️ Health check: Event tap is nil but monitoring is active, restarting...");
        recoverEventTap();
        return;
    }
    if (!eventTap_->isEnabled()) {
        logLine("⚠️ Health check: Event tap disabled, recovering...");
        recoverEventTap();
    }
}

void KeyboardMonitor::recoverEventTap() {
    if (!isMonitoring_)
        return;
    // The capture that runs without the permission on Wayland is repaired as well.
    if (!canCaptureKeys(access_)) {
        logLine("❌ Cannot recover event tap - permission not granted");
        return;
    }
    logLine("🔄 Recovering event tap...");
    removeEventTap(); // held keys and modifier flags stay as they are
    startMonitoring();
}

bool KeyboardMonitor::isHealthy() const {
    return isMonitoring_ && eventTap_ && eventTap_->isEnabled();
}

void KeyboardMonitor::stopMonitoringCompletely() {
    stopMonitoring();
    permissionCheckTimer_.reset();
    wasMonitoring_ = false;
}

} // namespace tavik
