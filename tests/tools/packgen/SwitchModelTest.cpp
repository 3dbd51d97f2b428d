// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchModel.h"

#include "BuiltInPacks.h"
#include "tools/packgen/SoundMeasures.h"

#include <gmock/gmock.h>

namespace tavik::packgen {
namespace {

using test::bandEnergyFraction;
using test::spectralCentroidHz;

std::vector<float> strike(const SwitchParams& params, KeyKind kind, std::uint64_t seed = 7) {
    return synthesizeKeySound(params, strikeFor(kind, seed));
}

double lengthMs(const std::vector<float>& sound) {
    return static_cast<double>(sound.size()) * 1000.0 / kSampleRate;
}

std::vector<float> window(const std::vector<float>& sound, double fromMs, double toMs) {
    const auto at = [&](double ms) {
        return sound.begin() + static_cast<std::ptrdiff_t>(ms * kSampleRate / 1000);
    };
    return {at(fromMs), at(toMs)};
}

TEST(SwitchModelTest, TheSameStrikeGivesTheSameSamples) {
    const SwitchParams& params = builtInPack("CherryMX-blue-pbt").params;
    EXPECT_EQ(strike(params, KeyKind::Regular, 1), strike(params, KeyKind::Regular, 1));
    EXPECT_NE(strike(params, KeyKind::Regular, 1), strike(params, KeyKind::Regular, 2));
}

TEST(SwitchModelTest, SeedsAreFnv1aHashes) { // published test vectors
    EXPECT_EQ(stableHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(stableHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(stableHash("foobar"), 0x85944171f73967e8ULL);
}

TEST(SwitchModelTest, StrikesVarySlightlyInPitchAndLevel) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const KeyStrike key = strikeFor(KeyKind::Regular, seed);
        EXPECT_NEAR(key.pitch, 1.0, 0.035);
        EXPECT_GT(key.level, 0.87);
        EXPECT_LE(key.level, 1.0);
    }
    EXPECT_NE(strikeFor(KeyKind::Regular, 1).pitch, strikeFor(KeyKind::Regular, 2).pitch);
}

TEST(SwitchModelTest, SoundsLastWholeMillisecondsAndFadeOut) {
    for (const PackRecipe& recipe : builtInPacks()) {
        for (const KeyKind kind :
             {KeyKind::Regular, KeyKind::Wide, KeyKind::Stabilised, KeyKind::Space}) {
            const auto sound = strike(recipe.params, kind);
            SCOPED_TRACE(recipe.folder + ", kind " + std::to_string(static_cast<int>(kind)));
            EXPECT_EQ(sound.size() % (kSampleRate / 1000), 0u);
            EXPECT_GE(lengthMs(sound), 60);
            EXPECT_LE(lengthMs(sound), 250);
            EXPECT_TRUE(std::all_of(sound.begin(), sound.end(),
                                    [](float sample) { return std::isfinite(sample); }));
            EXPECT_EQ(sound.back(), 0.0f);
        }
    }
}

TEST(SwitchModelTest, LongerKeysRingLongerAndDeeper) {
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        SwitchParams body = recipe.params; // the rattle's bright ticks are tested below
        body.rattleLevel = 0;
        const auto regular = strike(body, KeyKind::Regular);
        const auto stabilised = strike(body, KeyKind::Stabilised);
        const auto space = strike(body, KeyKind::Space);
        EXPECT_LT(lengthMs(regular), lengthMs(stabilised));
        EXPECT_LT(lengthMs(stabilised), lengthMs(space));
        EXPECT_LT(spectralCentroidHz(stabilised), spectralCentroidHz(regular));
        EXPECT_LT(spectralCentroidHz(space), spectralCentroidHz(stabilised));
    }
}

// How much the stabiliser adds to the 1.5-7.5 kHz band in the 16 ms after bottom-out.
double rattleGain(const SwitchParams& params) {
    SwitchParams withoutRattle = params;
    withoutRattle.rattleLevel = 0;
    const auto bandEnergy = [&](const SwitchParams& p) {
        const double from = p.travelMs + 2;
        const auto samples = window(strike(p, KeyKind::Stabilised), from, from + 16);
        double sum = 0;
        for (const float sample : samples)
            sum += double(sample) * sample;
        return sum * bandEnergyFraction(samples, 1500, 7500);
    };
    return bandEnergy(params) / bandEnergy(withoutRattle);
}

TEST(SwitchModelTest, StabilisedKeysRattleAfterBottomOut) {
    for (const PackRecipe& recipe : builtInPacks())
        EXPECT_GT(rattleGain(recipe.params), 1.1) << recipe.folder;
    EXPECT_LT(rattleGain(builtInPack("Banana Split lubed").params),
              rattleGain(builtInPack("Banana Split stock").params));
}

TEST(SwitchModelTest, TheClickComesBeforeBottomOut) {
    const SwitchParams& blue = builtInPack("CherryMX-blue-pbt").params;
    const auto sound = strike(blue, KeyKind::Regular);
    // The first milliseconds are the click alone: high and narrow.
    EXPECT_GT(bandEnergyFraction(window(sound, 0, 4), 2000, 6000), 0.6);
    EXPECT_GT(blue.travelMs, 4);
}

} // namespace
} // namespace tavik::packgen
