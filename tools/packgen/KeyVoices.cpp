// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyVoices.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavik::packgen {
namespace {

// A full-size board is 22.5 key widths wide (main block, navigation cluster, keypad) and
// six rows deep, the function row first.
constexpr double kBoardWidth = 22.5;
constexpr double kLastRow = 5;

struct BoardKey {
    std::string_view identifier;
    double centre; // in key widths from the left edge
    double row;
    KeyKind kind = KeyKind::Regular;
};

constexpr KeyKind kWide = KeyKind::Wide;
constexpr KeyKind kStabilised = KeyKind::Stabilised;

constexpr std::array<BoardKey, 100> kBoard = {{
    // Function row, and the keypad's "=" above the keypad where a board has one.
    {"1", 0.5, 0},
    {"59", 2.5, 0},
    {"60", 3.5, 0},
    {"61", 4.5, 0},
    {"62", 5.5, 0},
    {"63", 7, 0},
    {"64", 8, 0},
    {"65", 9, 0},
    {"66", 10, 0},
    {"67", 11.5, 0},
    {"68", 12.5, 0},
    {"87", 13.5, 0},
    {"88", 14.5, 0},
    {"3677", 20, 0},
    // Number row.
    {"41", 0.5, 1},
    {"2", 1.5, 1},
    {"3", 2.5, 1},
    {"4", 3.5, 1},
    {"5", 4.5, 1},
    {"6", 5.5, 1},
    {"7", 6.5, 1},
    {"8", 7.5, 1},
    {"9", 8.5, 1},
    {"10", 9.5, 1},
    {"11", 10.5, 1},
    {"12", 11.5, 1},
    {"13", 12.5, 1},
    {"14", 14, 1, kStabilised},
    {"3655", 16.75, 1},
    {"3657", 17.75, 1},
    {"3666", 19, 1},
    {"3653", 20, 1},
    {"55", 21, 1},
    {"74", 22, 1},
    // Top letter row; keypad + spans two rows.
    {"15", 0.75, 2, kWide},
    {"16", 2, 2},
    {"17", 3, 2},
    {"18", 4, 2},
    {"19", 5, 2},
    {"20", 6, 2},
    {"21", 7, 2},
    {"22", 8, 2},
    {"23", 9, 2},
    {"24", 10, 2},
    {"25", 11, 2},
    {"26", 12, 2},
    {"27", 13, 2},
    {"43", 14.25, 2, kWide},
    {"3667", 15.75, 2},
    {"3663", 16.75, 2},
    {"3665", 17.75, 2},
    {"60999", 19, 2},
    {"61005", 20, 2},
    {"61011", 21, 2},
    {"78", 22, 2.5, kStabilised},
    // Home row.
    {"58", 0.875, 3, kWide},
    {"30", 2.25, 3},
    {"31", 3.25, 3},
    {"32", 4.25, 3},
    {"33", 5.25, 3},
    {"34", 6.25, 3},
    {"35", 7.25, 3},
    {"36", 8.25, 3},
    {"37", 9.25, 3},
    {"38", 10.25, 3},
    {"39", 11.25, 3},
    {"40", 12.25, 3},
    {"28", 13.875, 3, kStabilised},
    {"61003", 19, 3},
    {"61000", 20, 3},
    {"61001", 21, 3},
    // Bottom letter row; keypad Enter spans two rows.
    {"42", 1.125, 4, kStabilised},
    {"44", 2.75, 4},
    {"45", 3.75, 4},
    {"46", 4.75, 4},
    {"47", 5.75, 4},
    {"48", 6.75, 4},
    {"49", 7.75, 4},
    {"50", 8.75, 4},
    {"51", 9.75, 4},
    {"52", 10.75, 4},
    {"53", 11.75, 4},
    {"54", 13.625, 4, kStabilised},
    {"57416", 16.75, 4},
    {"61007", 19, 4},
    {"61008", 20, 4},
    {"61009", 21, 4},
    {"3612", 22, 4.5, kStabilised},
    // Space bar row.
    {"29", 0.625, 5, kWide},
    {"3675", 1.875, 5, kWide},
    {"56", 3.125, 5, kWide},
    {"57", 6.875, 5, KeyKind::Space},
    {"3640", 10.625, 5, kWide},
    {"3676", 11.875, 5, kWide},
    {"3613", 14.375, 5, kWide},
    {"57419", 15.75, 5},
    {"57424", 16.75, 5},
    {"57421", 17.75, 5},
    {"61010", 19.5, 5, kStabilised},
    {"83", 21, 5},
}};

const BoardKey* findKey(std::string_view identifier) {
    const auto it = std::find_if(kBoard.begin(), kBoard.end(),
                                 [&](const BoardKey& key) { return key.identifier == identifier; });
    return it == kBoard.end() ? nullptr : &*it;
}

KeyPlace placeOf(const BoardKey& key) {
    return {key.centre / kBoardWidth, key.row / kLastRow};
}

} // namespace

KeyKind keyKindFor(std::string_view identifier) {
    const BoardKey* key = findKey(identifier);
    return key ? key->kind : KeyKind::Regular;
}

KeyPlace keyPlaceFor(std::string_view identifier) {
    const BoardKey* key = findKey(identifier);
    return key ? placeOf(*key) : KeyPlace{};
}

} // namespace tavik::packgen
