// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemKeyEventSource.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/evdev/EvdevKeyEventSource.h"
#include "platform/evdev/KeyboardDeviceAccess.h"
#include "platform/evdev/UdevInputMonitor.h"
#include "platform/x11/X11KeyEventSource.h"

#include <QByteArray>
#include <QtGlobal>

namespace tavik {
namespace {
bool sessionIsWayland() {
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
} // namespace

SystemKeyEventSource& SystemKeyEventSource::shared() {
    // One udev monitor serves the device access answer and the keyboard hot-plug.
    static UdevInputMonitor monitor;
    static KeyboardDeviceAccess access(monitor, Clock::system());
    static EvdevKeyEventSource devices(access, &monitor);
    static X11KeyEventSource display;
    static SystemKeyEventSource source(devices, display, sessionIsWayland());
    return source;
}

SystemKeyEventSource::SystemKeyEventSource(DeviceKeyCapture& devices, DisplayKeyCapture& display,
                                           bool isWaylandSession)
    : devices_(devices), display_(display), isWaylandSession_(isWaylandSession) {}

std::unique_ptr<KeyEventSubscription> SystemKeyEventSource::subscribe(std::uint64_t eventMask,
                                                                      Handler handler) {
    if (devices_.accessStatus() == AccessStatus::granted) {
        if (auto subscription = devices_.subscribe(eventMask, handler))
            return subscription;
    }
    if (!display_.isUsable())
        return nullptr;
    // Key capture and the hotkey each subscribe: one line says it for both.
    if (isWaylandSession_ && !warnedAboutWayland_) {
        warnedAboutWayland_ = true;
        logLine("⚠️ Wayland session without access to the keyboard devices: listening through "
                "X11 meanwhile, which hears only keys typed into XWayland windows");
    }
    return display_.subscribe(eventMask, std::move(handler));
}

AccessStatus SystemKeyEventSource::deviceAccessStatus() {
    return devices_.accessStatus();
}

bool SystemKeyEventSource::displayAccessGranted() {
    return display_.isUsable();
}

} // namespace tavik
