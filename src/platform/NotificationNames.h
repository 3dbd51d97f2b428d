// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik {

// A notification's name and the type of what it carries (void: nothing). Posters and
// observers both name one of those below, so a misspelt name or a payload of another
// type does not compile.
template <typename Payload> struct NotificationType { const char* name; };

// What "TypingHotkeyChanged" carries: the new hotkey text, none when it was cleared.
struct TypingHotkeyChange {
    std::optional<std::string> hotkey;
};

// What "AudioOutputDeviceFallback" carries: the device that was asked for.
struct AudioOutputDeviceFallback {
    std::string requestedDeviceID;
};

// What "UpdateAvailable" carries: the newer release's version and build number.
struct UpdateAvailable {
    std::string version;
    std::int64_t build = 0;
};

// What "UpdateUnavailable" carries.
struct UpdateUnavailable {
    // True when the feed could not be fetched or used.
    bool temporarilyUnavailable = false;
};

// The notifications posted on the notification centre.
struct NotificationName {
    // The selected sound pack was assigned.
    static constexpr NotificationType<void> soundPackChanged{"SoundPackChanged"};
    // The tray item's title or icon opacity was assigned.
    static constexpr NotificationType<void> menuBarAppearanceChanged{"menuBarAppearanceChanged"};
    // The hotkey was recorded or cleared.
    static constexpr NotificationType<TypingHotkeyChange> typingHotkeyChanged{
        "TypingHotkeyChanged"};
    // The interface language changed.
    static constexpr NotificationType<void> languageChanged{"languageChanged"};
    // Key capture lost or regained its access while monitoring.
    static constexpr NotificationType<void> keyboardMonitoringPermissionRevoked{
        "KeyboardMonitoringPermissionRevoked"};
    static constexpr NotificationType<void> keyboardMonitoringPermissionRestored{
        "KeyboardMonitoringPermissionRestored"};
    // The audio output went back to the default device.
    static constexpr NotificationType<AudioOutputDeviceFallback> audioOutputDeviceFallback{
        "AudioOutputDeviceFallback"};
    // An update check found a newer release.
    static constexpr NotificationType<UpdateAvailable> updateAvailable{"UpdateAvailable"};
    // An update check ended without a newer release.
    static constexpr NotificationType<UpdateUnavailable> updateUnavailable{"UpdateUnavailable"};
};

} // namespace tavik
