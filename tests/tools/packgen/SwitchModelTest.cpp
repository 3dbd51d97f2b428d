// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchModel.h"

#include "BuiltInPacks.h"
#include "tools/packgen/SoundMeasures.h"
#include "tools/packgen/Strikes.h"

#include <gmock/gmock.h>

namespace tavik::packgen {
namespace {

using test::levelDb;

using test::kMiddle;
using test::kStrikes;
using test::mono;
using test::strike;

double lengthMs(const StereoSound& sound) {
    return static_cast<double>(sound.frames()) * 1000.0 / kSampleRate;
}

std::vector<float> window(const std::vector<float>& sound, double fromMs, double toMs) {
    const auto at = [&](double ms) {
        return sound.begin() + static_cast<std::ptrdiff_t>(ms * kSampleRate / 1000);
    };
    return {at(fromMs), at(toMs)};
}

TEST(SwitchModelTest, TheSameStrikeGivesTheSameSamples) {
    const SwitchParams& params = builtInPack("CherryMX-blue-pbt").params;
    const StereoSound first = strike(params, KeyKind::Regular, 1);
    const StereoSound again = strike(params, KeyKind::Regular, 1);
    EXPECT_EQ(first.left, again.left);
    EXPECT_EQ(first.right, again.right);
    EXPECT_NE(first.left, strike(params, KeyKind::Regular, 2).left);
    const KeyStrike key = strikeFor(KeyKind::Stabilised, kMiddle, 1);
    EXPECT_EQ(synthesizeReleaseSound(params, key).left, synthesizeReleaseSound(params, key).left);
    EXPECT_NE(synthesizeReleaseSound(params, key).left, synthesizeKeySound(params, key).left);
}

TEST(SwitchModelTest, SeedsAreFnv1aHashes) { // published test vectors
    EXPECT_EQ(stableHash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(stableHash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(stableHash("foobar"), 0x85944171f73967e8ULL);
}

TEST(SwitchModelTest, StrikesVarySlightlyInPitchAndLevel) {
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const KeyStrike key = strikeFor(KeyKind::Regular, kMiddle, seed);
        EXPECT_NEAR(key.pitch, 1.0, 0.035);
        // Within 2 dB of the typical key either way.
        EXPECT_GE(key.level, 0.794);
        EXPECT_LE(key.level, 1.259);
    }
    EXPECT_NE(strikeFor(KeyKind::Regular, kMiddle, 1).pitch,
              strikeFor(KeyKind::Regular, kMiddle, 2).pitch);
}

TEST(SwitchModelTest, SoundsLastWholeMillisecondsAndFadeOut) {
    for (const PackRecipe& recipe : builtInPacks()) {
        for (const KeyKind kind :
             {KeyKind::Regular, KeyKind::Wide, KeyKind::Stabilised, KeyKind::Space}) {
            const auto sound = strike(recipe.params, kind);
            SCOPED_TRACE(recipe.folder + ", kind " + std::to_string(static_cast<int>(kind)));
            EXPECT_EQ(sound.frames() % (kSampleRate / 1000), 0u);
            EXPECT_EQ(sound.right.size(), sound.frames());
            EXPECT_GE(lengthMs(sound), 60);
            EXPECT_LE(lengthMs(sound), kMaxStrokeMs);
            for (const auto* channel : {&sound.left, &sound.right}) {
                EXPECT_TRUE(std::all_of(channel->begin(), channel->end(),
                                        [](float sample) { return std::isfinite(sample); }));
                EXPECT_EQ(channel->back(), 0.0f);
            }
        }
    }
}

// A measure averaged over the strikes.
template <typename Measure>
double overStrikes(const SwitchParams& params, KeyKind kind, Measure measure) {
    double sum = 0;
    for (std::uint64_t seed = 1; seed <= kStrikes; ++seed)
        sum += measure(mono(params, kind, seed));
    return sum / kStrikes;
}

// How much the stabiliser adds to the 1.5-7.5 kHz band in the 16 ms after bottom-out.
double rattleGain(const SwitchParams& params) {
    SwitchParams withoutRattle = params;
    withoutRattle.rattleLevel = 0;
    const auto bandEnergy = [&](const SwitchParams& p) {
        const double from = p.travelMs * 1.3 + 1;
        const auto samples = window(mono(p, KeyKind::Stabilised), from, from + 16);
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

// The energy the spring's ping adds to a stroke: the difference from the same strike
// without it.
double pingEnergy(const SwitchParams& params) {
    SwitchParams silent = params;
    silent.springPing.level = 0;
    const auto with = mono(params, KeyKind::Regular);
    const auto without = mono(silent, KeyKind::Regular);
    const std::size_t frames = std::min(with.size(), without.size());
    double energy = 0;
    for (std::size_t i = 0; i < frames; ++i)
        energy += double(with[i] - without[i]) * (with[i] - without[i]);
    return energy;
}

TEST(SwitchModelTest, LubingAllButSilencesTheSpring) {
    EXPECT_LT(pingEnergy(builtInPack("Banana Split lubed").params),
              0.05 * pingEnergy(builtInPack("Banana Split stock").params));
}

TEST(SwitchModelTest, TheClickComesBeforeBottomOut) {
    const SwitchParams& blue = builtInPack("CherryMX-blue-pbt").params;
    // The click dominates the first milliseconds, high and narrow; the fingertip meeting
    // the keycap is heard in them too.
    EXPECT_GT(overStrikes(blue, KeyKind::Regular,
                          [](const std::vector<float>& sound) {
                              return bandEnergyFraction(window(sound, 0, 4), 2000, 6000);
                          }),
              0.5);
    EXPECT_GT(blue.travelMs, 4);
}

// Left-minus-right level of a regular key at `x`.
double earDifferenceDb(double x) {
    const StereoSound sound =
        strike(builtInPack("CherryMX-red-pbt").params, KeyKind::Regular, 7, {x, 0.5});
    return levelDb(sound.left) - levelDb(sound.right);
}

TEST(SwitchModelTest, KeysAreHeardFromWhereTheySitGently) {
    EXPECT_GT(earDifferenceDb(0.05), 2);
    EXPECT_LT(earDifferenceDb(0.05), kEdgeLevelDifferenceDb);
    EXPECT_GT(earDifferenceDb(0.2), 0.5);
    EXPECT_LT(earDifferenceDb(0.2), earDifferenceDb(0.05));
    EXPECT_NEAR(earDifferenceDb(0.5), 0, 0.5);
    EXPECT_NEAR(earDifferenceDb(0.95), -earDifferenceDb(0.05), 1);
}

TEST(SwitchModelTest, TheRoomReachesTheEarsDifferently) {
    // Even from the middle the channels are not copies: the room's tail differs.
    const StereoSound sound = strike(builtInPack("Everglide-oreo").params, KeyKind::Regular);
    EXPECT_NE(sound.left, sound.right);
    const auto tailLeft = window(sound.left, 40, 60);
    const auto tailRight = window(sound.right, 40, 60);
    double product = 0, left = 0, right = 0;
    for (std::size_t i = 0; i < tailLeft.size(); ++i) {
        product += double(tailLeft[i]) * tailRight[i];
        left += double(tailLeft[i]) * tailLeft[i];
        right += double(tailRight[i]) * tailRight[i];
    }
    EXPECT_LT(product / std::sqrt(left * right), 0.98);
}

} // namespace
} // namespace tavik::packgen
