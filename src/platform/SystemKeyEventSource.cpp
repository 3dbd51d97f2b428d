// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemKeyEventSource.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QtGlobal>

namespace tavik {
namespace {
constexpr auto kDeviceStatusLifetime = std::chrono::seconds(1);

bool isWaylandSession() {
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
} // namespace

SystemKeyEventSource& SystemKeyEventSource::shared() {
    static SystemKeyEventSource source;
    return source;
}

SystemKeyEventSource::SystemKeyEventSource() = default;

std::unique_ptr<KeyEventSubscription> SystemKeyEventSource::subscribe(std::uint64_t eventMask,
                                                                      Handler handler) {
    if (deviceAccessStatus() == AccessStatus::granted) {
        if (auto subscription = evdev_.subscribe(eventMask, handler))
            return subscription;
    }
    if (!x11_.isUsable())
        return nullptr;
    if (isWaylandSession() && !warnedAboutWayland_) {
        warnedAboutWayland_ = true;
        logLine(
            "⚠️ Keyboard devices cannot be read: only keys typed into X11 windows are heard "
            "(join the input group to hear every key)");
    }
    return x11_.subscribe(eventMask, std::move(handler));
}

AccessStatus SystemKeyEventSource::deviceAccessStatus() {
    const auto now = std::chrono::steady_clock::now();
    if (!hasCachedStatus_ || now - cachedAt_ >= kDeviceStatusLifetime) {
        cachedDeviceStatus_ = evdev_.accessStatus();
        cachedAt_ = now;
        hasCachedStatus_ = true;
    }
    return cachedDeviceStatus_;
}

bool SystemKeyEventSource::displayAccessGranted() {
    return x11_.isUsable();
}

} // namespace tavik
