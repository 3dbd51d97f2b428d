// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/LaunchAtLoginStatus.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavik {

// Starts the application at login through an XDG autostart entry, and reports whether
// that entry is in place. The desktop may keep an entry but switch it off (Hidden=true or
// X-GNOME-Autostart-enabled=false); that is left for the user to switch back on in the
// desktop's own settings.
//
// Main thread only; each call does blocking file I/O on one small file.
class LaunchAtLoginManager {
public:
    using DirectStatus = LaunchAtLoginStatus;

    static LaunchAtLoginManager& shared();
    // <XDG config home>/autostart/com.veltrano.tavik.desktop; none without a home
    // directory.
    static std::optional<std::filesystem::path> defaultEntryPath();

    // `entry` is the autostart file, empty when there is none to keep (which fails every
    // change); `executable` the absolute path the entry starts.
    LaunchAtLoginManager(std::filesystem::path entry, std::filesystem::path executable);

    // Writes or removes the entry to match `enable`, unless the desktop has switched an
    // existing entry off, and returns the status that results.
    DirectStatus applyDirectPreference(bool enable);
    // The current status; changes nothing.
    DirectStatus directStatus() const;

private:
    // `foreign`: an entry whose Exec does not start this program exactly as written.
    enum class EntryState { absent, active, foreign, switchedOff, unreadable };

    EntryState entryState() const;
    bool writeEntry() const;
    bool removeEntry() const;
    static DirectStatus statusFor(EntryState state);

    const std::filesystem::path entry_;
    const std::filesystem::path executable_;
};

// "enabled", "disabled", "needsApproval" or "failed"; part of the status line's text key.
std::string_view rawValue(LaunchAtLoginManager::DirectStatus status);

} // namespace tavik
