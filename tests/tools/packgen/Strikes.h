// SPDX-License-Identifier: GPL-3.0-or-later
// Single strikes of a switch, for the switch model's tests.
#pragma once

#include "SoundAnalysis.h"
#include "SwitchModel.h"

#include <cstdint>
#include <vector>

namespace tavik::packgen::test {

inline constexpr KeyPlace kMiddle{0.5, 0.5};

// Measures over strikes take this many seeds: every strike differs a little.
inline constexpr std::uint64_t kStrikes = 8;

inline StereoSound strike(const SwitchParams& params, KeyKind kind, std::uint64_t seed = 7,
                          KeyPlace place = kMiddle) {
    return synthesizeKeySound(params, strikeFor(kind, place, seed));
}

inline std::vector<float> mono(const SwitchParams& params, KeyKind kind, std::uint64_t seed = 7) {
    return monoMix(strike(params, kind, seed));
}

} // namespace tavik::packgen::test
