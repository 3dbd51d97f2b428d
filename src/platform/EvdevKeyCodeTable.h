// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tavik {

// Linux evdev key codes (linux/input-event-codes.h) and the macOS virtual key codes of
// the same physical keys. X11 key codes are evdev codes + 8.
struct EvdevKeyCodeEntry {
    int evdevCode;
    int macKeyCode;
};

// How a key reaches listeners: as a key-down/key-up, or as a flags-changed event.
enum class KeyKind { regular, modifier, lock };

class EvdevKeyCodeTable {
public:
    // The macOS key code of an evdev key code, or none for keys this table does not know.
    static std::optional<int> macKeyCodeForEvdevCode(int evdevCode);

    // Every entry, in ascending evdev order.
    static std::span<const EvdevKeyCodeEntry> entries();

    // Modifier keys (Shift, Control, Option, Command, left and right) and lock keys
    // (Caps Lock, Fn) arrive as flags-changed events; everything else as key-down/up.
    static KeyKind kindOfMacKeyCode(int macKeyCode);

    // The ModifierFlag bit of a modifier key's macOS code, 0 for any other key.
    static std::uint64_t modifierFlagOfMacKeyCode(int macKeyCode);
};

} // namespace tavik
