// SPDX-License-Identifier: GPL-3.0-or-later
// The switch model over every built-in recipe and many strikes.
#include "BuiltInPacks.h"
#include "SoundAnalysis.h"
#include "SwitchModel.h"
#include "tools/packgen/Strikes.h"

#include <gtest/gtest.h>

namespace tavik::packgen {
namespace {

using test::kStrikes;
using test::mono;

struct RingAndDepth {
    double lengthMs = 0;
    double centroidHz = 0;
};

// Both averaged over the same strikes, each synthesised once.
RingAndDepth ringAndDepth(const SwitchParams& params, KeyKind kind) {
    RingAndDepth sum;
    for (std::uint64_t seed = 1; seed <= kStrikes; ++seed) {
        const std::vector<float> sound = mono(params, kind, seed);
        sum.lengthMs += audibleLengthMs(sound);
        sum.centroidHz += spectralCentroidHz(sound);
    }
    return {sum.lengthMs / kStrikes, sum.centroidHz / kStrikes};
}

TEST(SwitchModelTest, LongerKeysRingLongerAndDeeper) {
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        SwitchParams body = recipe.params; // the rattle's bright ticks are tested apart
        body.rattleLevel = 0;
        const RingAndDepth regular = ringAndDepth(body, KeyKind::Regular);
        const RingAndDepth stabilised = ringAndDepth(body, KeyKind::Stabilised);
        const RingAndDepth space = ringAndDepth(body, KeyKind::Space);
        EXPECT_LE(regular.lengthMs, stabilised.lengthMs);
        EXPECT_LE(stabilised.lengthMs, space.lengthMs);
        EXPECT_LT(regular.lengthMs + 20, space.lengthMs);
        EXPECT_LT(stabilised.centroidHz, regular.centroidHz);
        EXPECT_LT(space.centroidHz, stabilised.centroidHz);
    }
}

} // namespace
} // namespace tavik::packgen
