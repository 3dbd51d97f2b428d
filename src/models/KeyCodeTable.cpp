// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/KeyCodeTable.h"

#include <algorithm>

namespace tavik {
namespace {
constexpr std::array<KeyCodeEntry, 100> kEntries = {{
    {0, "30"},      // A
    {1, "31"},      // S
    {2, "32"},      // D
    {3, "33"},      // F
    {4, "35"},      // H
    {5, "34"},      // G
    {6, "44"},      // Z
    {7, "45"},      // X
    {8, "46"},      // C
    {9, "47"},      // V
    {11, "48"},     // B
    {12, "16"},     // Q
    {13, "17"},     // W
    {14, "18"},     // E
    {15, "19"},     // R
    {16, "21"},     // Y
    {17, "20"},     // T
    {18, "2"},      // 1
    {19, "3"},      // 2
    {20, "4"},      // 3
    {21, "5"},      // 4
    {22, "7"},      // 6
    {23, "6"},      // 5
    {24, "13"},     // = (equals)
    {25, "10"},     // 9
    {26, "8"},      // 7
    {27, "12"},     // - (minus)
    {28, "9"},      // 8
    {29, "11"},     // 0
    {30, "27"},     // ] (right bracket)
    {31, "24"},     // O
    {32, "22"},     // U
    {33, "26"},     // [ (left bracket)
    {34, "23"},     // I
    {35, "25"},     // P
    {36, "28"},     // Return
    {37, "38"},     // L
    {38, "36"},     // J
    {39, "40"},     // ' (quote)
    {40, "37"},     // K
    {41, "39"},     // ; (semicolon)
    {42, "43"},     // backslash
    {43, "51"},     // , (comma)
    {44, "53"},     // / (slash)
    {45, "49"},     // N
    {46, "50"},     // M
    {47, "52"},     // . (period)
    {48, "15"},     // Tab
    {49, "57"},     // Space
    {50, "41"},     // grave accent
    {51, "14"},     // Delete (backspace)
    {53, "1"},      // Escape
    {54, "3676"},   // Right Command
    {55, "3675"},   // Left Command
    {56, "42"},     // Left Shift
    {57, "58"},     // Caps Lock
    {58, "56"},     // Left Option
    {59, "29"},     // Left Control
    {60, "54"},     // Right Shift
    {61, "3640"},   // Right Option
    {62, "3613"},   // Right Control
    {65, "83"},     // Keypad .
    {67, "55"},     // Keypad *
    {69, "78"},     // Keypad +
    {71, "3666"},   // Keypad Clear
    {75, "3653"},   // Keypad /
    {76, "3612"},   // Keypad Enter
    {78, "74"},     // Keypad -
    {81, "3677"},   // Keypad =
    {82, "61010"},  // Keypad 0
    {83, "61007"},  // Keypad 1
    {84, "61008"},  // Keypad 2
    {85, "61009"},  // Keypad 3
    {86, "61003"},  // Keypad 4
    {87, "61000"},  // Keypad 5
    {88, "61001"},  // Keypad 6
    {89, "60999"},  // Keypad 7
    {91, "61005"},  // Keypad 8
    {92, "61011"},  // Keypad 9
    {96, "63"},     // F5
    {97, "64"},     // F6
    {98, "65"},     // F7
    {99, "61"},     // F3
    {100, "66"},    // F8
    {101, "67"},    // F9
    {103, "87"},    // F11
    {109, "68"},    // F10
    {111, "88"},    // F12
    {115, "3655"},  // Home
    {116, "3657"},  // Page Up
    {117, "3667"},  // Forward Delete
    {118, "62"},    // F4
    {119, "3663"},  // End
    {120, "60"},    // F2
    {121, "3665"},  // Page Down
    {122, "59"},    // F1
    {123, "57419"}, // Left Arrow
    {124, "57421"}, // Right Arrow
    {125, "57424"}, // Down Arrow
    {126, "57416"}, // Up Arrow
}};
} // namespace

std::optional<std::string_view> KeyCodeTable::identifierForMacKeyCode(int macKeyCode) {
    const auto it = std::lower_bound(
        kEntries.begin(), kEntries.end(), macKeyCode,
        [](const KeyCodeEntry& entry, int code) { return entry.macKeyCode < code; });
    if (it == kEntries.end() || it->macKeyCode != macKeyCode)
        return std::nullopt;
    return it->identifier;
}

const std::array<KeyCodeEntry, 100>& KeyCodeTable::entries() {
    return kEntries;
}

} // namespace tavik
