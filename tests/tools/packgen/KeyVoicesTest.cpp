// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyVoices.h"

#include "models/KeyCodeTable.h"

#include <gmock/gmock.h>
#include <map>
#include <set>

namespace tavik::packgen {
namespace {

TEST(KeyVoicesTest, SizesKeysByTheirIdentifier) {
    const std::map<std::string, KeyKind> cases = {
        {"57", KeyKind::Space},      {"28", KeyKind::Stabilised}, {"14", KeyKind::Stabilised},
        {"42", KeyKind::Stabilised}, {"54", KeyKind::Stabilised}, {"3612", KeyKind::Stabilised},
        {"15", KeyKind::Wide},       {"3675", KeyKind::Wide},     {"30", KeyKind::Regular},
        {"61011", KeyKind::Regular}, {"1", KeyKind::Regular},     {"unknown", KeyKind::Regular},
    };
    for (const auto& [identifier, kind] : cases)
        EXPECT_EQ(keyKindFor(identifier), kind) << identifier;
}

TEST(KeyVoicesTest, EveryKeyHasItsOwnPlaceOnTheBoard) {
    std::set<std::pair<double, double>> places;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const KeyPlace place = keyPlaceFor(entry.identifier);
        EXPECT_TRUE(places.emplace(place.x, place.y).second) << entry.identifier;
        EXPECT_GT(place.x, 0) << entry.identifier;
        EXPECT_LT(place.x, 1) << entry.identifier;
        EXPECT_GE(place.y, 0) << entry.identifier;
        EXPECT_LE(place.y, 1) << entry.identifier;
    }
    // Unknown keys are heard from the middle.
    EXPECT_EQ(keyPlaceFor("unknown").x, 0.5);
}

TEST(KeyVoicesTest, KeysSitWhereTheyAreOnARealBoard) {
    struct Case {
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {"15", "30"},       // Tab, A
        {"42", "44"},       // left Shift, Z
        {"30", "40"},       // A, quote
        {"29", "3613"},     // left and right Control
        {"42", "54"},       // left and right Shift
        {"28", "3667"},     // Return, forward Delete
        {"57421", "61007"}, // right arrow, keypad 1
        {"61010", "3612"},  // keypad 0, keypad Enter
    };
    for (const auto& [left, right] : cases)
        EXPECT_LT(keyPlaceFor(left).x, keyPlaceFor(right).x) << left << " vs " << right;
    EXPECT_LT(keyPlaceFor("1").y, keyPlaceFor("2").y);   // Escape above 1
    EXPECT_LT(keyPlaceFor("16").y, keyPlaceFor("30").y); // Q above A
    EXPECT_GT(keyPlaceFor("57").y, keyPlaceFor("44").y); // space below Z
}

} // namespace
} // namespace tavik::packgen
