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

TEST(KeyVoicesTest, SimilarKeysShareAVoiceOfTheirOwnSize) {
    EXPECT_EQ(sharedVoiceFor("57"), "space");
    EXPECT_EQ(sharedVoiceFor("42"), sharedVoiceFor("54"));
    EXPECT_EQ(sharedVoiceFor("28"), sharedVoiceFor("3612"));
    EXPECT_NE(sharedVoiceFor("28"), sharedVoiceFor("14"));

    std::map<std::string, std::set<KeyKind>> kindsByVoice;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries())
        kindsByVoice[sharedVoiceFor(entry.identifier)].insert(keyKindFor(entry.identifier));
    for (const auto& [voice, kinds] : kindsByVoice)
        EXPECT_EQ(kinds.size(), 1u) << voice << " mixes key sizes";
    // Regular keys are spread over several voices rather than all sounding alike.
    EXPECT_GE(std::count_if(kindsByVoice.begin(), kindsByVoice.end(),
                            [](const auto& voice) { return voice.first.starts_with("regular-"); }),
              4);
}

} // namespace
} // namespace tavik::packgen
