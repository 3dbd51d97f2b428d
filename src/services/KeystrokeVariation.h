// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>

namespace tavik {

// The small random difference between two strokes of the same key: a playback rate (which
// moves pitch and length together, as a key struck a little harder or softer does) and a
// level, drawn anew for every press and release.
//
// The pack option "random_pitch" is deliberately not read. The user's switch decides for
// every pack alike: honouring the option would leave the switch without effect on packs
// that say false and give no way to turn the variation off for packs that say true, and
// community packs set the option by habit of their authoring tool rather than by
// choice. With the switch off every pack plays as recorded, as before.
//
// Holds its generator by value: next() neither allocates nor locks. Not thread-safe; the
// engine calls it on the main thread.
class KeystrokeVariation {
public:
    // Bounds of the variation: a rate within ±3 % of the recording (about half a
    // semitone) and a level within ±1 dB.
    static constexpr float maxRateDeviation = 0.03f;
    static constexpr float maxLevelDeviationDb = 1.0f;

    struct Stroke {
        float rate = 1.0f;
        float gain = 1.0f;
    };

    explicit KeystrokeVariation(std::uint32_t seed = std::random_device{}());

    Stroke next();

private:
    std::minstd_rand generator_;
    std::uniform_real_distribution<float> unit_{-1.0f, 1.0f};
};

} // namespace tavik
