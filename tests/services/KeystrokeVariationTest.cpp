// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeystrokeVariation.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <vector>

namespace tavik {
namespace {

TEST(KeystrokeVariationTest, StaysWithinAFewPercentAndADecibelAndUsesTheRange) {
    KeystrokeVariation variation(7);
    float minRate = 2, maxRate = 0, minDb = 10, maxDb = -10;
    double rateSum = 0;
    constexpr int strokes = 10000;
    for (int i = 0; i < strokes; ++i) {
        const auto stroke = variation.next();
        const float db = 20 * std::log10(stroke.gain);
        minRate = std::min(minRate, stroke.rate);
        maxRate = std::max(maxRate, stroke.rate);
        minDb = std::min(minDb, db);
        maxDb = std::max(maxDb, db);
        rateSum += stroke.rate;
    }
    EXPECT_GE(minRate, 0.97f);
    EXPECT_LE(maxRate, 1.03f);
    EXPECT_GE(minDb, -1.0001f);
    EXPECT_LE(maxDb, 1.0001f);
    // Spread over the whole range, centred on the recording.
    EXPECT_LT(minRate, 0.975f);
    EXPECT_GT(maxRate, 1.025f);
    EXPECT_LT(minDb, -0.9f);
    EXPECT_GT(maxDb, 0.9f);
    EXPECT_NEAR(rateSum / strokes, 1.0, 0.002);
}

TEST(KeystrokeVariationTest, EveryStrokeDiffersAndASeedRepeatsItsSequence) {
    KeystrokeVariation first(42), second(42), other(43);
    std::vector<float> rates;
    for (int i = 0; i < 20; ++i) {
        const auto a = first.next();
        const auto b = second.next();
        EXPECT_EQ(a.rate, b.rate);
        EXPECT_EQ(a.gain, b.gain);
        rates.push_back(a.rate);
    }
    std::sort(rates.begin(), rates.end());
    EXPECT_EQ(std::adjacent_find(rates.begin(), rates.end()), rates.end());
    EXPECT_NE(other.next().rate, KeystrokeVariation(42).next().rate);
}

} // namespace
} // namespace tavik
