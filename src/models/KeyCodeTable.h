// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavik {

// macOS virtual key codes and the pack key identifiers they name. Key events of every
// capture backend are expressed in this code space.
struct KeyCodeEntry {
    int macKeyCode;
    std::string_view identifier;
};

class KeyCodeTable {
public:
    static constexpr int kHighestCode = 126;

    // The identifier of a macOS virtual key code, or none for codes outside the table.
    static std::optional<std::string_view> identifierForMacKeyCode(int macKeyCode);

    // Every entry of the table, in ascending key-code order.
    static const std::array<KeyCodeEntry, 100>& entries();
};

} // namespace tavik
