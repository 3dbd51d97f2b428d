// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tavik {

// The names posted on the notification centre; posters and observers both use these,
// so a misspelt name does not compile.
struct NotificationName {
    // The selected sound pack was assigned.
    static constexpr const char* soundPackChanged = "SoundPackChanged";
    // The tray item's title or icon opacity was assigned.
    static constexpr const char* menuBarAppearanceChanged = "menuBarAppearanceChanged";
    // The hotkey was recorded or cleared; object: the new text (a QString), or none.
    static constexpr const char* typingHotkeyChanged = "TypingHotkeyChanged";
    // The interface language changed.
    static constexpr const char* languageChanged = "languageChanged";
    // Key capture lost or regained its access while monitoring.
    static constexpr const char* keyboardMonitoringPermissionRevoked =
        "KeyboardMonitoringPermissionRevoked";
    static constexpr const char* keyboardMonitoringPermissionRestored =
        "KeyboardMonitoringPermissionRestored";
    // The audio output went back to the default device; userInfo "requestedDeviceID": the
    // device asked for, as a QString.
    static constexpr const char* audioOutputDeviceFallback = "AudioOutputDeviceFallback";
};

} // namespace tavik
