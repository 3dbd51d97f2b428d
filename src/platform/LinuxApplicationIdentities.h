// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tavik {

// One bundle identifier and the Linux identities (Flatpak ids, Snap names, executable
// names; separated by spaces) of the same application or of its Linux counterparts.
struct LinuxIdentityRow {
    std::string_view bundleIdentifier;
    std::string_view linuxIdentities;
};

// The whole mapping, one row per watched bundle identifier.
std::span<const LinuxIdentityRow> linuxIdentityTable();

// The bundle identifier a Linux identity stands for, or none. Exact, case-sensitive.
std::optional<std::string_view> bundleIdentifierForLinuxIdentity(std::string_view identity);

} // namespace tavik
