// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tavik {

// The state of the desktop's autostart entry for this program.
enum class LaunchAtLoginStatus {
    enabled,       // the entry is there and active
    disabled,      // there is no entry
    needsApproval, // the entry is there but switched off by the desktop
    failed,        // the entry cannot be read, written or removed
};

} // namespace tavik
