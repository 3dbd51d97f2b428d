// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwitchModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavik::packgen {
namespace {

constexpr double kSamplesPerMs = kSampleRate / 1000.0;
constexpr double kNyquistHz = kSampleRate / 2.0;
constexpr double kLn1000 = 6.907755278982137; // a fall of 60 dB in nepers
constexpr double kInaudible = 1e-6;           // where a decaying component stops
constexpr double kFadeOutMs = 8;

// SplitMix64: tiny, fast, and the same sequence everywhere, unlike the standard
// library's distributions, whose output differs between implementations.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // Uniform in [-1, 1).
    double bipolar() { return 2.0 * unit() - 1.0; }

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
};

// Second-order Butterworth section (RBJ cookbook), transposed direct form II.
class Biquad {
public:
    static Biquad lowPass(double cutoffHz) { return Biquad(cutoffHz, false); }
    static Biquad highPass(double cutoffHz) { return Biquad(cutoffHz, true); }

    double process(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    static constexpr double kButterworthQ = 1 / std::numbers::sqrt2;

    Biquad(double cutoffHz, bool highPass) {
        const double w =
            2 * std::numbers::pi * std::min(cutoffHz, 0.45 * kSampleRate) / kSampleRate;
        const double alpha = std::sin(w) / (2 * kButterworthQ);
        const double a0 = 1 + alpha;
        const double cosW = std::cos(w);
        const double edge = highPass ? (1 + cosW) / 2 : (1 - cosW) / 2;
        b0_ = edge / a0;
        b1_ = (highPass ? -2 * edge : 2 * edge) / a0;
        b2_ = edge / a0;
        a1_ = -2 * cosW / a0;
        a2_ = (1 - alpha) / a0;
    }

    double b0_, b1_, b2_, a1_, a2_;
    double z1_ = 0, z2_ = 0;
};

// The per-sample factor of an envelope that falls by 60 dB in `decayMs`.
double decayPerSample(double decayMs) {
    return std::exp(-kLn1000 / (decayMs * kSamplesPerMs));
}

std::size_t toSamples(double ms) {
    return static_cast<std::size_t>(std::lround(std::max(ms, 0.0) * kSamplesPerMs));
}

// Adds a struck resonance from `start` on: it begins at zero displacement with full
// velocity, as a mode hit by an impulse does.
void addMode(std::vector<double>& mix, std::size_t start, const Mode& mode) {
    if (mode.level <= 0 || mode.decayMs <= 0 || mode.frequencyHz >= 0.95 * kNyquistHz)
        return;
    const double w = 2 * std::numbers::pi * mode.frequencyHz / kSampleRate;
    const std::complex<double> step = std::polar(decayPerSample(mode.decayMs), w);
    std::complex<double> phasor = mode.level;
    for (std::size_t i = start; i < mix.size() && std::abs(phasor) > kInaudible; ++i) {
        mix[i] += phasor.imag();
        phasor *= step;
    }
}

void addNoiseBurst(std::vector<double>& mix, std::size_t start, const NoiseBurst& burst,
                   Random& random) {
    if (burst.level <= 0 || burst.decayMs <= 0)
        return;
    Biquad highPass = Biquad::highPass(burst.lowCutHz);
    Biquad lowPass = Biquad::lowPass(burst.highCutHz);
    const double decay = decayPerSample(burst.decayMs);
    double envelope = burst.level;
    for (std::size_t i = start; i < mix.size() && envelope > kInaudible; ++i) {
        mix[i] += lowPass.process(highPass.process(envelope * random.bipolar()));
        envelope *= decay;
    }
}

// The stabiliser wire knocking in its housings a few times after bottom-out, and the wire
// itself ringing.
void addStabiliserRattle(std::vector<double>& mix, std::size_t bottomOut, double level,
                         Random& random) {
    constexpr double kHitMs[] = {1.5, 5, 10, 17};
    constexpr double kHitLevel[] = {1.0, 0.7, 0.45, 0.3};
    for (std::size_t hit = 0; hit < std::size(kHitMs); ++hit) {
        const double at = kHitMs[hit] * (1 + 0.25 * random.bipolar());
        addNoiseBurst(mix, bottomOut + toSamples(at), {1200, 8000, 10, level * kHitLevel[hit]},
                      random);
    }
    addMode(mix, bottomOut, {1150 * (1 + 0.05 * random.bipolar()), 70, 0.2 * level});
}

// How a key's size changes its stroke.
struct KindShape {
    double lengthScale;
    double keycapPitch; // longer keycaps have lower modes
    double casePitch;
    double decayScale;
    double brightness; // scales the impact's upper band edge
    double weight;     // scales the low case modes
    double rattle;     // scales the stabiliser rattle
};

KindShape shapeOf(KeyKind kind) {
    switch (kind) {
    case KeyKind::Regular:
        return {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0};
    case KeyKind::Wide:
        return {1.15, 0.88, 0.95, 1.15, 0.9, 1.1, 0.0};
    case KeyKind::Stabilised:
        return {1.45, 0.7, 0.85, 1.5, 0.75, 1.3, 1.0};
    case KeyKind::Space:
        return {1.9, 0.5, 0.72, 1.9, 0.6, 1.6, 1.4};
    }
    return {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0};
}

NoiseBurst scaled(NoiseBurst burst, double level) {
    burst.level *= level;
    return burst;
}

Mode scaled(Mode mode, double pitch, double decayScale, double level) {
    return {mode.frequencyHz * pitch, mode.decayMs * decayScale, mode.level * level};
}

void fadeOut(std::vector<double>& mix) {
    const std::size_t length = std::min(mix.size(), toSamples(kFadeOutMs));
    for (std::size_t i = 0; i < length; ++i) {
        const double x = static_cast<double>(i + 1) / static_cast<double>(length);
        mix[mix.size() - length + i] *= 0.5 * (1 + std::cos(std::numbers::pi * x));
    }
}

} // namespace

KeyStrike strikeFor(KeyKind kind, std::uint64_t seed) {
    Random random(seed);
    const double pitch = 1 + 0.035 * random.bipolar();
    const double level = 1 - 0.12 * random.unit();
    return {kind, pitch, level, seed};
}

std::vector<float> synthesizeKeySound(const SwitchParams& params, const KeyStrike& strike) {
    const KindShape shape = shapeOf(strike.kind);
    const double lengthMs = std::round(params.lengthMs * shape.lengthScale);
    std::vector<double> mix(toSamples(lengthMs), 0.0);
    Random random(strike.seed ^ 0x5bd1e9955bd1e995ULL);
    const double level = strike.level;

    addNoiseBurst(mix, 0, scaled(params.click, level), random);
    for (const Mode& mode : params.clickModes)
        addMode(mix, 0, scaled(mode, 1 + 0.02 * random.bipolar(), 1, level));
    addNoiseBurst(mix, 0, scaled(params.bump, level), random);

    const std::size_t bottomOut = toSamples(params.travelMs * (1 + 0.08 * random.bipolar()));
    NoiseBurst impact = scaled(params.impact, level);
    impact.highCutHz *= shape.brightness;
    addNoiseBurst(mix, bottomOut, impact, random);
    for (const Mode& mode : params.keycapModes)
        addMode(mix, bottomOut,
                scaled(mode, strike.pitch * shape.keycapPitch, shape.decayScale, level));
    for (const Mode& mode : params.caseModes)
        addMode(mix, bottomOut,
                scaled(mode, shape.casePitch, shape.decayScale, level * shape.weight));
    addMode(mix, bottomOut, scaled(params.springPing, 1 + 0.02 * random.bipolar(), 1, level));
    if (shape.rattle > 0)
        addStabiliserRattle(mix, bottomOut, params.rattleLevel * shape.rattle * level, random);

    fadeOut(mix);
    return {mix.begin(), mix.end()};
}

std::uint64_t stableHash(std::string_view text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace tavik::packgen
