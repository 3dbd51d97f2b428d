// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InputAccess.h"

#include "BuildConfig.h"
#include "platform/Log.h"

namespace tavik {
namespace {

std::string text(bool value) {
    return value ? "true" : "false";
}

} // namespace

bool isInputAccessGranted(InputAccess& access, bool logDetails) {
    const AccessStatus status = access.deviceAccessStatus();
    const bool display = access.displayAccessGranted();
    const bool granted = status == AccessStatus::granted || (display && !access.isWaylandSession());
    if (logDetails) {
        logLine("🔑 Input Monitoring permission check:");
        logLine(std::string("   Bundle ID: ") + build::kAppId);
        logLine("   evdev ListenEvent Status: " + accessStatusDescription(status));
        logLine("   X11 ListenEvent Granted: " + text(display));
        logLine("   Is Granted: " + text(granted));
    }
    return granted;
}

bool canCaptureKeys(InputAccess& access) {
    return access.deviceAccessStatus() == AccessStatus::granted || access.displayAccessGranted();
}

std::string accessStatusDescription(AccessStatus status) {
    switch (status) {
    case AccessStatus::granted:
        return "granted";
    case AccessStatus::denied:
        return "denied";
    case AccessStatus::unknown:
        return "unknown";
    }
    return "unknown(" + std::to_string(static_cast<int>(status)) + ")";
}

} // namespace tavik
