// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EvdevKeyCodeTable.h"

#include "platform/KeyEventSource.h"

#include <array>
#include <linux/input-event-codes.h>

namespace tavik {
namespace {
// Besides the keys that have pack identifiers, keys without one (F13 to F20, volume,
// ISO section, JIS keys, Help/Insert, Fn) are mapped too, so that they reach the key
// capture as the keys they are and stay silent there.
constexpr EvdevKeyCodeEntry kEntries[] = {
    {KEY_ESC, 53},
    {KEY_1, 18},
    {KEY_2, 19},
    {KEY_3, 20},
    {KEY_4, 21},
    {KEY_5, 23},
    {KEY_6, 22},
    {KEY_7, 26},
    {KEY_8, 28},
    {KEY_9, 25},
    {KEY_0, 29},
    {KEY_MINUS, 27},
    {KEY_EQUAL, 24},
    {KEY_BACKSPACE, 51},
    {KEY_TAB, 48},
    {KEY_Q, 12},
    {KEY_W, 13},
    {KEY_E, 14},
    {KEY_R, 15},
    {KEY_T, 17},
    {KEY_Y, 16},
    {KEY_U, 32},
    {KEY_I, 34},
    {KEY_O, 31},
    {KEY_P, 35},
    {KEY_LEFTBRACE, 33},
    {KEY_RIGHTBRACE, 30},
    {KEY_ENTER, 36},
    {KEY_LEFTCTRL, 59},
    {KEY_A, 0},
    {KEY_S, 1},
    {KEY_D, 2},
    {KEY_F, 3},
    {KEY_G, 5},
    {KEY_H, 4},
    {KEY_J, 38},
    {KEY_K, 40},
    {KEY_L, 37},
    {KEY_SEMICOLON, 41},
    {KEY_APOSTROPHE, 39},
    {KEY_GRAVE, 50},
    {KEY_LEFTSHIFT, 56},
    {KEY_BACKSLASH, 42},
    {KEY_Z, 6},
    {KEY_X, 7},
    {KEY_C, 8},
    {KEY_V, 9},
    {KEY_B, 11},
    {KEY_N, 45},
    {KEY_M, 46},
    {KEY_COMMA, 43},
    {KEY_DOT, 47},
    {KEY_SLASH, 44},
    {KEY_RIGHTSHIFT, 60},
    {KEY_KPASTERISK, 67},
    {KEY_LEFTALT, 58},
    {KEY_SPACE, 49},
    {KEY_CAPSLOCK, 57},
    {KEY_F1, 122},
    {KEY_F2, 120},
    {KEY_F3, 99},
    {KEY_F4, 118},
    {KEY_F5, 96},
    {KEY_F6, 97},
    {KEY_F7, 98},
    {KEY_F8, 100},
    {KEY_F9, 101},
    {KEY_F10, 109},
    {KEY_NUMLOCK, 71},     // sits where the Mac keypad has Clear
    {KEY_SCROLLLOCK, 107}, // F14 position
    {KEY_KP7, 89},
    {KEY_KP8, 91},
    {KEY_KP9, 92},
    {KEY_KPMINUS, 78},
    {KEY_KP4, 86},
    {KEY_KP5, 87},
    {KEY_KP6, 88},
    {KEY_KPPLUS, 69},
    {KEY_KP1, 83},
    {KEY_KP2, 84},
    {KEY_KP3, 85},
    {KEY_KP0, 82},
    {KEY_KPDOT, 65},
    {KEY_102ND, 10}, // ISO section key
    {KEY_F11, 103},
    {KEY_F12, 111},
    {KEY_RO, 94},
    {KEY_KATAKANAHIRAGANA, 104},
    {KEY_MUHENKAN, 102},
    {KEY_KPENTER, 76},
    {KEY_RIGHTCTRL, 62},
    {KEY_KPSLASH, 75},
    {KEY_SYSRQ, 105}, // F13 position
    {KEY_RIGHTALT, 61},
    {KEY_HOME, 115},
    {KEY_UP, 126},
    {KEY_PAGEUP, 116},
    {KEY_LEFT, 123},
    {KEY_RIGHT, 124},
    {KEY_END, 119},
    {KEY_DOWN, 125},
    {KEY_PAGEDOWN, 121},
    {KEY_INSERT, 114}, // sits where the Mac keyboard has Help
    {KEY_DELETE, 117},
    {KEY_MUTE, 74},
    {KEY_VOLUMEDOWN, 73},
    {KEY_VOLUMEUP, 72},
    {KEY_KPEQUAL, 81},
    {KEY_PAUSE, 113}, // F15 position
    {KEY_KPCOMMA, 95},
    {KEY_HANGEUL, 104},
    {KEY_HANJA, 102},
    {KEY_YEN, 93},
    {KEY_LEFTMETA, 55},
    {KEY_RIGHTMETA, 54},
    {KEY_COMPOSE, 110},
    {KEY_HELP, 114},
    {KEY_F13, 105},
    {KEY_F14, 107},
    {KEY_F15, 113},
    {KEY_F16, 106},
    {KEY_F17, 64},
    {KEY_F18, 79},
    {KEY_F19, 80},
    {KEY_F20, 90},
    {KEY_FN, 63},
};

constexpr int kLookupSize = KEY_FN + 1;

constexpr std::array<std::int8_t, kLookupSize> buildLookup() {
    std::array<std::int8_t, kLookupSize> lookup{};
    lookup.fill(-1);
    for (const auto& entry : kEntries)
        lookup[entry.evdevCode] = static_cast<std::int8_t>(entry.macKeyCode);
    return lookup;
}
constexpr auto kLookup = buildLookup();
} // namespace

std::optional<int> EvdevKeyCodeTable::macKeyCodeForEvdevCode(int evdevCode) {
    if (evdevCode < 0 || evdevCode >= kLookupSize || kLookup[evdevCode] < 0)
        return std::nullopt;
    return kLookup[evdevCode];
}

std::span<const EvdevKeyCodeEntry> EvdevKeyCodeTable::entries() {
    return kEntries;
}

KeyKind EvdevKeyCodeTable::kindOfMacKeyCode(int macKeyCode) {
    if (modifierFlagOfMacKeyCode(macKeyCode) != 0)
        return KeyKind::modifier;
    if (macKeyCode == 57 || macKeyCode == 63) // Caps Lock, Fn
        return KeyKind::lock;
    return KeyKind::regular;
}

std::uint64_t EvdevKeyCodeTable::modifierFlagOfMacKeyCode(int macKeyCode) {
    switch (macKeyCode) {
    case 54: // Right Command
    case 55: // Left Command
        return ModifierFlag::command;
    case 56: // Left Shift
    case 60: // Right Shift
        return ModifierFlag::shift;
    case 58: // Left Option
    case 61: // Right Option
        return ModifierFlag::option;
    case 59: // Left Control
    case 62: // Right Control
        return ModifierFlag::control;
    default:
        return 0;
    }
}

} // namespace tavik
