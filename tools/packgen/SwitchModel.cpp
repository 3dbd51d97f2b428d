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
constexpr double kInaudible = 1e-7;           // where a decaying component stops
constexpr double kFadeOutMs = 8;
// How much louder or quieter than the typical key a key may strike, in dB: a recorded
// board's keys differ by several decibels.
constexpr double kKeyLevelSpreadDb = 3.5;
constexpr double kMinStrokeMs = 60;
constexpr double kEndLevel = 1.58e-2; // a stroke ends once it has fallen 36 dB below its peak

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

// One burst's noise: the board's stream for that part of the stroke blended with the key's
// own. The board's share keeps a pack's blows and rubs alike from key to key, as one
// board's are; the key's share keeps two keys from ever sounding the same texture.
class Noise {
public:
    Noise(Random board, Random key, double keyShare)
        : board_(board), key_(key), boardWeight_(std::sqrt(1 - keyShare)),
          keyWeight_(std::sqrt(keyShare)) {}

    // Zero-mean, with the variance of one uniform stream in [-1, 1).
    double bipolar() { return boardWeight_ * board_.bipolar() + keyWeight_ * key_.bipolar(); }

private:
    Random board_;
    Random key_;
    double boardWeight_;
    double keyWeight_;
};

// The noise of one stroke: per part of the stroke, a stream of the board's, the same
// under every key, and one of the key's own. A press and a release have streams of
// their own.
class Texture {
public:
    Texture(std::uint64_t boardSeed, std::uint64_t keySeed, bool press)
        : boardSeed_(boardSeed ^ strokeSalt(press)),
          keySeed_((keySeed ^ strokeSalt(press)) * 0xd6e8feb86659fd93ULL) {}

    // The noise of one part of the stroke.
    Noise stream(std::uint64_t part) const { return blended(part, kKeyNoiseShare); }

    // The board's noise alone, for a burst too short to have a texture: its few samples
    // are its shape.
    Noise boardStream(std::uint64_t part) const { return blended(part, 0); }

private:
    Noise blended(std::uint64_t part, double keyShare) const {
        return Noise(Random(boardSeed_ + part * kPartStride), Random(keySeed_ + part * kPartStride),
                     keyShare);
    }

    static constexpr std::uint64_t kPartStride = 0x632be59bd9b4e019ULL;

    static std::uint64_t strokeSalt(bool press) {
        return press ? 0x5bd1e9955bd1e995ULL : 0x9e3779b97f4a7c15ULL;
    }

    std::uint64_t boardSeed_;
    std::uint64_t keySeed_;
};

// Second-order Butterworth section (RBJ cookbook), transposed direct form II.
class Biquad {
public:
    static Biquad lowPass(double cutoffHz) { return Biquad(cutoffHz, false); }
    static Biquad highPass(double cutoffHz) { return Biquad(cutoffHz, true); }
    // A broad bell of `db` at `centreHz` (RBJ cookbook, Q 0.7).
    static Biquad bell(double centreHz, double db) {
        const double w = 2 * std::numbers::pi * centreHz / kSampleRate;
        const double alpha = std::sin(w) / (2 * 0.7);
        const double gain = std::pow(10.0, db / 40);
        const double a0 = 1 + alpha / gain;
        return Biquad((1 + alpha * gain) / a0, -2 * std::cos(w) / a0, (1 - alpha * gain) / a0,
                      -2 * std::cos(w) / a0, (1 - alpha / gain) / a0);
    }

    double process(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    static constexpr double kButterworthQ = 1 / std::numbers::sqrt2;

    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}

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

// A small feedback delay network: eight damped delay lines of a desk-sized room, mixed by
// a Hadamard matrix, read out by two different sign patterns so the ears hear the same
// decay without hearing the same waveform.
class RoomReverb {
public:
    explicit RoomReverb(const Room& room)
        : damping_(1 - std::exp(-2 * std::numbers::pi * room.dampingHz / kSampleRate)) {
        // The gain of one pass through a line that makes the tail fall by 60 dB in `ms`.
        const auto passGain = [](std::size_t delay, double ms) {
            return std::pow(10.0, -3.0 * static_cast<double>(delay) / (ms * kSamplesPerMs));
        };
        for (std::size_t i = 0; i < kLines; ++i) {
            lines_[i].assign(kDelays[i], 0.0);
            lowGains_[i] = passGain(kDelays[i], room.decayMs);
            highGains_[i] = passGain(kDelays[i], kHighDecayShare * room.decayMs);
        }
    }

    // Feeds one dry sample in and returns the room's left and right samples.
    std::pair<double, double> process(double dry) {
        // Diffused first, so the lines' first echoes are a smear rather than distinct
        // copies of the stroke, which a listener or an onset detector would take for
        // another key.
        double in = dry;
        for (Allpass& diffuser : diffusers_)
            in = diffuser.process(in);
        std::array<double, kLines> out;
        // Each pass loses the highs faster than the lows: a shelf between the two gains.
        for (std::size_t i = 0; i < kLines; ++i) {
            const double delayed = lines_[i][position_[i]];
            lowPassed_[i] += damping_ * (delayed - lowPassed_[i]);
            out[i] = highGains_[i] * delayed + (lowGains_[i] - highGains_[i]) * lowPassed_[i];
        }
        const double left = out[0] - out[2] + out[4] - out[6];
        const double right = out[1] - out[3] + out[5] - out[7];
        hadamard(out);
        for (std::size_t i = 0; i < kLines; ++i) {
            lines_[i][position_[i]] = out[i] + ((i % 3 == 0) ? -in : in);
            position_[i] = (position_[i] + 1) % kDelays[i];
        }
        return {left * kOutputScale, right * kOutputScale};
    }

private:
    // A Schroeder all-pass section: flat in level, smeared in time.
    class Allpass {
    public:
        explicit Allpass(std::size_t delay) : buffer_(delay, 0.0) {}

        double process(double x) {
            const double delayed = buffer_[position_];
            const double y = delayed - kGain * x;
            buffer_[position_] = x + kGain * y;
            position_ = (position_ + 1) % buffer_.size();
            return y;
        }

    private:
        static constexpr double kGain = 0.7;
        std::vector<double> buffer_;
        std::size_t position_ = 0;
    };

    static constexpr std::size_t kLines = 8;
    // Mutually prime lengths from 6 to 20 ms, so the echoes never line up.
    static constexpr std::array<std::size_t, kLines> kDelays = {293, 367, 449, 541,
                                                                631, 743, 857, 971};
    static constexpr double kOutputScale = 0.5;
    // How long the highs ring against the lows.
    static constexpr double kHighDecayShare = 0.5;

    // The orthonormal 8-point Hadamard transform, in place: lossless mixing.
    static void hadamard(std::array<double, kLines>& v) {
        for (std::size_t span = 1; span < kLines; span *= 2) {
            for (std::size_t i = 0; i < kLines; i += 2 * span) {
                for (std::size_t j = i; j < i + span; ++j) {
                    const double a = v[j];
                    const double b = v[j + span];
                    v[j] = a + b;
                    v[j + span] = a - b;
                }
            }
        }
        for (double& x : v)
            x *= 1 / std::sqrt(static_cast<double>(kLines));
    }

    double damping_;
    std::array<Allpass, 4> diffusers_ = {Allpass(113), Allpass(163), Allpass(229), Allpass(347)};
    std::array<std::vector<double>, kLines> lines_;
    std::array<double, kLines> lowGains_{};
    std::array<double, kLines> highGains_{};
    std::array<double, kLines> lowPassed_{};
    std::array<std::size_t, kLines> position_{};
};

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
                   Noise noise) {
    if (burst.level <= 0 || burst.decayMs <= 0)
        return;
    Biquad highPass = Biquad::highPass(burst.lowCutHz);
    Biquad lowPass = Biquad::lowPass(burst.highCutHz);
    const double decay = decayPerSample(burst.decayMs);
    double envelope = burst.level;
    for (std::size_t i = start; i < mix.size() && envelope > kInaudible; ++i) {
        mix[i] += lowPass.process(highPass.process(envelope * noise.bipolar()));
        envelope *= decay;
    }
}

// Adds a two-pole resonator driven by `drive` (which starts at `start`): a mode set
// ringing by noise rather than by one impulse, so its onset is as rough as what struck it.
// Scaled so that a steady drive of unit power gives the mode's level in power.
void addResonance(std::vector<double>& mix, const std::vector<double>& drive, std::size_t start,
                  const Mode& mode) {
    if (mode.level <= 0 || mode.decayMs <= 0 || mode.frequencyHz >= 0.95 * kNyquistHz)
        return;
    const double r = decayPerSample(mode.decayMs);
    const double w = 2 * std::numbers::pi * mode.frequencyHz / kSampleRate;
    const double a1 = 2 * r * std::cos(w);
    const double a2 = -r * r;
    const double gain = mode.level * std::sin(w) * std::sqrt(2 * (1 - r * r));
    const double quiet = kInaudible * mode.level;
    double y1 = 0;
    double y2 = 0;
    for (std::size_t i = 0; start + i < mix.size(); ++i) {
        const double x = i < drive.size() ? drive[i] : 0.0;
        const double y = a1 * y1 + a2 * y2 + gain * x;
        mix[start + i] += y;
        y2 = y1;
        y1 = y;
        if (i >= drive.size() && std::abs(y1) + std::abs(y2) < quiet)
            break;
    }
}

// How a key's size changes its stroke.
struct KindShape {
    double keycapPitch; // longer keycaps have lower modes
    double casePitch;   // the case's thud under a longer key
    double decayScale;
    double brightness; // scales the impact's upper band edge
    double weight;     // scales the low case modes
    double rattle;     // scales the stabiliser rattle
};

KindShape shapeOf(KeyKind kind) {
    switch (kind) {
    case KeyKind::Regular:
        break;
    case KeyKind::Wide:
        return {0.88, 0.95, 1.1, 0.9, 1.15, 0.0};
    case KeyKind::Stabilised:
        return {0.7, 0.85, 1.3, 0.75, 1.4, 1.0};
    case KeyKind::Space:
        return {0.5, 0.72, 1.6, 0.6, 1.8, 1.4};
    }
    return {1.0, 1.0, 1.0, 1.0, 1.0, 0.0};
}

// How strongly a key at `x` drives the case's `n`-th mode: the case bends in half waves
// along its length, so keys over an antinode set a mode ringing and keys over a node
// barely do.
double caseCoupling(std::size_t n, double x) {
    return 0.35 + 0.65 * std::abs(std::cos(static_cast<double>(n + 1) * std::numbers::pi * x));
}

NoiseBurst scaled(NoiseBurst burst, double level) {
    burst.level *= level;
    return burst;
}

Mode scaled(Mode mode, double pitch, double decayScale, double level) {
    return {mode.frequencyHz * pitch, mode.decayMs * decayScale, mode.level * level};
}

// What differs between a press and a release of the same key.
struct StrokeShape {
    bool press = true;
    double pitch = 1; // scales the body and keycap modes
    double decay = 1; // scales their decays
    double caseLevel = 1;
    double brightness = 1; // scales the impacts' upper band edge and their ticks
    double impacts = 1;    // the bottom-out or top-out as a whole
    double spread = 1;     // how far the micro-impacts spread in time
};

constexpr StrokeShape kPress{};
constexpr StrokeShape kRelease{false, 1.3, 0.5, 0.2, 3, 1, 0.6};

// The micro-impacts of a bottom-out (or top-out) from `at` on: a main blow, then a few
// smaller ones at irregular intervals (the keycap's walls, the stem bouncing), all within
// about eight milliseconds. Each is an audible transient added to `mix` and a burst of
// broadband noise in `drive`, which sets the resonances ringing.
constexpr double kDriveLevel = 0.4;

// The parts of a stroke that draw on the board's noise; each micro-impact takes three
// streams from its first part on.
constexpr std::uint64_t kFingerPart = 1;
constexpr std::uint64_t kClickPart = 2;
constexpr std::uint64_t kBumpPart = 3;
constexpr std::uint64_t kLeafPart = 4;
constexpr std::uint64_t kCasePart = 5;
constexpr std::uint64_t kImpactPart = 10;
constexpr std::uint64_t kFarEndPart = 100;
constexpr std::uint64_t kRattlePart = 200;

void addImpacts(std::vector<double>& mix, std::vector<double>& drive, std::size_t at,
                const SwitchParams& params, const NoiseBurst& impact, double spread,
                double brightness, const Texture& texture, std::uint64_t firstPart,
                Random& random) {
    const int count = 3 + static_cast<int>(random.unit() * 4);
    double offsetMs = 0;
    for (int i = 0; i < count; ++i) {
        const double level = i == 0 ? 1.0 : params.bounce * (0.4 + 1.2 * random.unit()) / i;
        NoiseBurst blow = impact;
        blow.level *= level;
        blow.highCutHz *= 0.9 + 0.2 * random.unit();
        blow.decayMs *= (i == 0 ? 1.0 : 0.5) * (0.7 + 0.6 * random.unit());
        const std::size_t when = at + toSamples(offsetMs);
        const std::uint64_t part = firstPart + 3 * static_cast<std::uint64_t>(i);
        addNoiseBurst(mix, when, blow, texture.stream(part));
        NoiseBurst tick = params.tick;
        tick.level *= level * impact.level / params.impact.level * brightness;
        addNoiseBurst(mix, when, tick, texture.stream(part + 1));
        // The drive: white noise under the blow's envelope.
        const double decay = decayPerSample(blow.decayMs);
        Noise noise = texture.stream(part + 2);
        double envelope = blow.level;
        for (std::size_t j = when - at; j < drive.size() && envelope > kInaudible; ++j) {
            drive[j] += kDriveLevel * envelope * noise.bipolar();
            envelope *= decay;
        }
        offsetMs += spread * (0.4 + 2.2 * random.unit());
    }
}

// The stabiliser of a long key: its far end lands a few milliseconds after the near one,
// a distinct second blow, then the wire knocks in its housings and rings briefly.
void addStabiliser(std::vector<double>& mix, std::size_t driveFrames, std::size_t bottomOut,
                   const SwitchParams& params, double level, double rattle, const Texture& texture,
                   Random& random) {
    const double farEndMs = 3.5 + 3 * random.unit();
    NoiseBurst farEnd = params.impact;
    farEnd.level *= level * (0.55 + 0.3 * random.unit());
    farEnd.highCutHz *= 0.4;
    // The far end is heard through the stabiliser wire, not through the switch: it sets
    // nothing else ringing.
    std::vector<double> wire(driveFrames, 0.0);
    addImpacts(mix, wire, bottomOut + toSamples(farEndMs), params, farEnd, 0.5, 0.3, texture,
               kFarEndPart, random);
    if (rattle <= 0)
        return;
    constexpr double kRattleLevel = 2.5;
    constexpr double kHitMs[] = {1.5, 4, 7.5, 10.5};
    constexpr double kHitLevel[] = {1.0, 0.6, 0.4, 0.25};
    for (std::size_t hit = 0; hit < std::size(kHitMs); ++hit) {
        const double at = kHitMs[hit] * (1 + 0.15 * random.bipolar());
        addNoiseBurst(mix, bottomOut + toSamples(at),
                      {1200, 8000, 10, kRattleLevel * rattle * kHitLevel[hit]},
                      texture.stream(kRattlePart + hit));
    }
    addMode(mix, bottomOut, {1150 * (1 + 0.08 * random.bipolar()), 25, 0.06 * rattle});
}

// A jitter factor of up to `amount` either way.
double jitter(Random& random, double amount) {
    return 1 + amount * random.bipolar();
}

// The dense body: the board's modes, spread at an even density in frequency between the
// cloud's edges (as a plate's modes are), each a little different under this key.
void addBody(std::vector<double>& mix, const std::vector<double>& drive, std::size_t at,
             const ModeCloud& cloud, double pitch, double decayScale, double level,
             Random& random) {
    Random board(cloud.seed);
    // The modes share the cloud's level.
    const double share = 1 / std::sqrt(static_cast<double>(cloud.count));
    for (int i = 0; i < cloud.count; ++i) {
        const double position = (i + board.unit()) / cloud.count;
        const double decay = 0.5 + board.unit();
        const double strength = 0.3 + 1.4 * board.unit();
        const double hz = (cloud.lowHz + (cloud.highHz - cloud.lowHz) * position) * pitch;
        const double rollOff = 1 / std::hypot(1.0, hz / cloud.rollOffHz);
        const Mode mode{hz * jitter(random, 0.015),
                        cloud.decayMs * decayScale * decay * jitter(random, 0.2),
                        cloud.level * share * level * strength * rollOff * jitter(random, 0.15)};
        addResonance(mix, drive, at, mode);
    }
}

// The dry stroke as the keyboard itself makes it, in one channel.
std::vector<double> strokeOf(const SwitchParams& params, const KeyStrike& strike,
                             const StrokeShape& stroke) {
    const KindShape shape = shapeOf(strike.kind);
    std::vector<double> mix(toSamples(kMaxStrokeMs), 0.0);
    const bool press = stroke.press;
    Random random(strike.seed ^ (press ? 0x5bd1e9955bd1e995ULL : 0x9e3779b97f4a7c15ULL));
    const Texture texture(params.boardSeed, strike.seed, press);
    const double level = strike.level;
    // Sculpted rows: the taller keycaps of the upper rows ring a little lower.
    const double keycapPitch =
        strike.pitch * shape.keycapPitch * (1 + 0.04 * strike.place.y) * stroke.pitch;

    if (press) {
        // The same thud under every key, so that every key is heard at once.
        addNoiseBurst(mix, 0, scaled(params.finger, level), texture.boardStream(kFingerPart));
        for (const Mode& mode : params.keycapModes)
            addMode(mix, 0, scaled(mode, keycapPitch, 0.5, 0.12 * level));
    }
    const double feature = press ? 1.0 : params.releaseFeature;
    // The jacket or leaf snapping back is a lighter, higher snap.
    NoiseBurst click = scaled(params.click, level * feature);
    // A long keycap muffles the switch under it.
    click.highCutHz *= (press ? 1.0 : 1.4) * shape.brightness;
    addNoiseBurst(mix, 0, click, texture.stream(kClickPart));
    for (const Mode& mode : params.clickModes)
        addMode(mix, 0,
                scaled(mode, jitter(random, 0.04) * (press ? 1.0 : 1.25), jitter(random, 0.2),
                       level * feature));
    addNoiseBurst(mix, 0, scaled(params.bump, level * feature), texture.stream(kBumpPart));

    // The spring throws the stem back up faster than a finger pushes it down.
    const double travelMs = params.travelMs * jitter(random, 0.12) * (press ? 1.0 : 0.15);
    if (press)
        addNoiseBurst(mix, toSamples(0.45 * travelMs), scaled(params.leaf, level),
                      texture.stream(kLeafPart));

    const std::size_t bottomOut = toSamples(travelMs);
    const double strokeLevel = level * (press ? 1.0 : params.releaseLevel);
    std::vector<double> drive(toSamples(20), 0.0);
    NoiseBurst impact = scaled(params.impact, strokeLevel);
    impact.highCutHz *= shape.brightness * stroke.brightness;
    addImpacts(mix, drive, bottomOut, params, impact, stroke.spread, stroke.brightness, texture,
               kImpactPart, random);
    if (shape.rattle > 0)
        addStabiliser(mix, drive.size(), bottomOut, params, strokeLevel,
                      params.rattleLevel * shape.rattle * strokeLevel * (press ? 1.0 : 0.6),
                      texture, random);

    NoiseBurst body = scaled(params.caseBody, strokeLevel * shape.weight * stroke.caseLevel);
    body.highCutHz *= shape.casePitch;
    addNoiseBurst(mix, bottomOut, body, texture.stream(kCasePart));
    const double decayScale = shape.decayScale * stroke.decay;
    // A longer key's body rings lower.
    const double bodyPitch = strike.pitch * stroke.pitch * (0.5 + 0.5 * shape.keycapPitch);
    addBody(mix, drive, bottomOut, params.body, bodyPitch, decayScale, strokeLevel, random);
    addResonance(
        mix, drive, bottomOut,
        scaled(params.housingMode, jitter(random, 0.04), jitter(random, 0.3), strokeLevel));
    for (const Mode& mode : params.keycapModes)
        addResonance(mix, drive, bottomOut,
                     scaled(mode, keycapPitch * jitter(random, 0.05),
                            decayScale * jitter(random, 0.3), strokeLevel));
    for (const Mode& mode : params.plateModes)
        addResonance(mix, drive, bottomOut,
                     scaled(mode, jitter(random, 0.04), stroke.decay * jitter(random, 0.3),
                            strokeLevel * stroke.caseLevel));
    for (std::size_t n = 0; n < params.caseModes.size(); ++n) {
        const double coupling = caseCoupling(n, strike.place.x);
        addResonance(mix, drive, bottomOut,
                     scaled(params.caseModes[n], jitter(random, 0.03),
                            decayScale * jitter(random, 0.2),
                            strokeLevel * shape.weight * coupling * stroke.caseLevel));
    }
    // The spring: a short ping, its pitch and length different in every key.
    const Mode ping =
        scaled(params.springPing, jitter(random, 0.15), (0.4 + 0.6 * random.unit()), strokeLevel);
    addMode(mix, bottomOut, ping);
    addMode(mix, bottomOut, scaled(ping, 1.43 * jitter(random, 0.03), 0.6, 0.5));
    return mix;
}

// The gains of the two channels for a key at `x`: equal in the middle, the nearer ear
// louder towards the edges.
std::pair<double, double> earGains(double x) {
    const double halfDifferenceDb = (2 * x - 1) * kEdgeLevelDifferenceDb / 2;
    return {std::pow(10.0, -halfDifferenceDb / 20), std::pow(10.0, halfDifferenceDb / 20)};
}

// The frames up to where both channels have fallen `kEndLevel` below the peak, plus the
// fade, in whole milliseconds.
std::size_t audibleFrames(const std::vector<double>& left, const std::vector<double>& right) {
    const auto loudness = [&](std::size_t i) {
        return std::max(std::abs(left[i]), std::abs(right[i]));
    };
    double peak = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max(peak, loudness(i));
    std::size_t last = 0;
    for (std::size_t i = left.size(); i-- > 0;) {
        if (loudness(i) > peak * kEndLevel) {
            last = i;
            break;
        }
    }
    const auto perMs = static_cast<std::size_t>(kSamplesPerMs);
    const std::size_t frames = last + toSamples(kFadeOutMs);
    const std::size_t wholeMs = (frames + perMs - 1) / perMs * perMs;
    return std::clamp(wholeMs, toSamples(kMinStrokeMs), left.size());
}

void fadeOut(std::vector<double>& samples) {
    const std::size_t length = std::min(samples.size(), toSamples(kFadeOutMs));
    for (std::size_t i = 0; i < length; ++i) {
        const double x = static_cast<double>(i + 1) / static_cast<double>(length);
        samples[samples.size() - length + i] *= 0.5 * (1 + std::cos(std::numbers::pi * x));
    }
}

std::vector<float> finished(std::vector<double> samples, std::size_t frames) {
    samples.resize(frames);
    fadeOut(samples);
    return {samples.begin(), samples.end()};
}

} // namespace

KeyStrike strikeFor(KeyKind kind, KeyPlace place, std::uint64_t seed) {
    Random random(seed);
    const double pitch = 1 + 0.035 * random.bipolar();
    const double level = std::pow(10.0, kKeyLevelSpreadDb * random.bipolar() / 20);
    return {kind, place, pitch, level, seed};
}

namespace {

// A low shelf: adds the sound's content under about 150 Hz, raised by `db` in all.
void boostLows(std::vector<double>& samples, double db) {
    if (db <= 0)
        return;
    constexpr double kShelfHz = 150;
    const double extra = std::pow(10.0, db / 20) - 1;
    const double smoothing = 1 - std::exp(-2 * std::numbers::pi * kShelfHz / kSampleRate);
    double low = 0;
    for (double& sample : samples) {
        low += smoothing * (sample - low);
        sample += extra * low;
    }
}

// The microphone and its place on the desk: every pack was heard through its own.
void colour(std::vector<double>& samples, const Microphone& microphone) {
    if (microphone.presenceDb == 0)
        return;
    Biquad bell = Biquad::bell(microphone.presenceHz, microphone.presenceDb);
    for (double& sample : samples)
        sample = bell.process(sample);
}

StereoSound synthesize(const SwitchParams& params, const KeyStrike& strike,
                       const StrokeShape& stroke) {
    const std::vector<double> dry = strokeOf(params, strike, stroke);
    const auto [leftGain, rightGain] = earGains(strike.place.x);
    // A longer key moves more air, and slower: more of it reaches the room, darker; a
    // release moves less.
    const KindShape shape = shapeOf(strike.kind);
    const double roomSend =
        params.room.level * std::pow(shape.weight, 1.5) * (stroke.press ? 1.0 : 0.6);
    Room air = params.room;
    air.dampingHz *= shape.brightness * shape.brightness;
    RoomReverb room(air);
    std::vector<double> left(dry.size());
    std::vector<double> right(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i) {
        const auto [roomLeft, roomRight] = room.process(dry[i]);
        left[i] = leftGain * dry[i] + roomSend * roomLeft;
        right[i] = rightGain * dry[i] + roomSend * roomRight;
    }
    for (auto* channel : {&left, &right}) {
        boostLows(*channel, params.lowBoostDb);
        colour(*channel, params.microphone);
    }
    const std::size_t frames = audibleFrames(left, right);
    return {finished(std::move(left), frames), finished(std::move(right), frames)};
}

} // namespace

StereoSound synthesizeKeySound(const SwitchParams& params, const KeyStrike& strike) {
    return synthesize(params, strike, kPress);
}

StereoSound synthesizeReleaseSound(const SwitchParams& params, const KeyStrike& strike) {
    return synthesize(params, strike, kRelease);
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
