// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommunityPackConverter.h"

#include "models/KeyCodeTable.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <set>

namespace tavik {
namespace {

using nlohmann::json;
using testing::ElementsAre;

TEST(CommunityPackConverterTest, PatternsExpandTheirRange) {
    EXPECT_THAT(CommunityPackConverter::expandPattern("press/GENERIC_R{0-4}.mp3"),
                ElementsAre("press/GENERIC_R0.mp3", "press/GENERIC_R1.mp3", "press/GENERIC_R2.mp3",
                            "press/GENERIC_R3.mp3", "press/GENERIC_R4.mp3"));
    EXPECT_THAT(CommunityPackConverter::expandPattern("k{7-8}"), ElementsAre("k7", "k8"));
    EXPECT_THAT(CommunityPackConverter::expandPattern("plain.wav"), ElementsAre("plain.wav"));
}

TEST(CommunityPackConverterTest, MalformedPatternsAreRefused) {
    for (const char* pattern : {"a{4-0}.wav", "a{x-2}.wav", "a{0-5000}.wav", "a{0-1}{2-3}.wav",
                                "a{0-3.wav", "a{3}.wav", "a{-3}.wav"})
        EXPECT_THROW(CommunityPackConverter::expandPattern(pattern), std::runtime_error) << pattern;
}

// Ranges at the top of the counter's type once wrapped it and never ended.
TEST(CommunityPackConverterTest, RangesOfHugeNumbersAreRefusedAtOnce) {
    for (const char* pattern : {"K{4294967295-4294967295}.wav", "K{4294967290-4294967295}.wav",
                                "K{4294967295-4294967296}.wav", "K{1000000000-1000000001}.wav",
                                "K{999999999-1000000000}.wav"})
        EXPECT_THROW(CommunityPackConverter::expandPattern(pattern), std::runtime_error) << pattern;
    EXPECT_THAT(CommunityPackConverter::expandPattern("K{999999998-999999999}.wav"),
                ElementsAre("K999999998.wav", "K999999999.wav"));
    EXPECT_EQ(CommunityPackConverter::expandPattern("K{0-999}.wav").size(), 1000u);
}

TEST(CommunityPackConverterTest, EveryFileOfThePatternIsUsedAndTheChoiceIsStable) {
    const std::vector<std::string> files = {"r0", "r1", "r2", "r3", "r4"};
    std::set<std::string> used;
    for (const auto& entry : KeyCodeTable::entries()) {
        const std::string key(entry.identifier);
        const std::string& chosen = CommunityPackConverter::fileForKey(key, files);
        EXPECT_EQ(&chosen, &CommunityPackConverter::fileForKey(key, files));
        used.insert(chosen);
    }
    EXPECT_EQ(used.size(), files.size());
    EXPECT_EQ(CommunityPackConverter::fileForKey("32", files), "r2");
}

TEST(CommunityPackConverterTest, LinksOrNamesLeavingThePackCountAsMissing) {
    const json document = {{"key_define_type", "multi"},
                           {"defines", {{"30", "../outside.wav"}, {"31", "a.wav"}}}};
    const auto conversion = CommunityPackConverter::convert(
        document, "pack", [](const std::string& name) { return name == "a.wav"; });
    EXPECT_THAT(conversion.report.missingFiles, ElementsAre("../outside.wav"));
    EXPECT_EQ(conversion.config.definitions.size(), 1u);
}

TEST(CommunityPackConverterTest, LayoutIsGuessedFromSlicesWhenNotGiven) {
    const auto isFile = [](const std::string&) { return true; };
    const json slices = {{"sound", "s.ogg"}, {"defines", {{"30", {0, 80}}}}};
    EXPECT_EQ(CommunityPackConverter::convert(slices, "p", isFile).config.keyDefineType, "single");
    const json files = {{"defines", {{"30", "a.ogg"}}}};
    EXPECT_EQ(CommunityPackConverter::convert(files, "p", isFile).config.keyDefineType, "multi");
    EXPECT_THROW(CommunityPackConverter::convert(json::array(), "p", isFile), std::runtime_error);
}

} // namespace
} // namespace tavik
