// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeystrokeVariation.h"

#include <cmath>

namespace tavik {

KeystrokeVariation::KeystrokeVariation(std::uint32_t seed) : generator_(seed) {}

KeystrokeVariation::Stroke KeystrokeVariation::next() {
    const float rate = 1.0f + maxRateDeviation * unit_(generator_);
    const float levelDb = maxLevelDeviationDb * unit_(generator_);
    return {rate, std::pow(10.0f, levelDb / 20.0f)};
}

} // namespace tavik
