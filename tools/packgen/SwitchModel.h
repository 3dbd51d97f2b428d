// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik::packgen {

inline constexpr int kSampleRate = 48000;

// A resonance excited by an impact: an exponentially decaying sinusoid. Decay times are
// the time to fall by 60 dB.
struct Mode {
    double frequencyHz = 0;
    double decayMs = 0;
    double level = 0;
};

// White noise under an exponential envelope, band-limited by a high-pass and a low-pass.
struct NoiseBurst {
    double lowCutHz = 20;
    double highCutHz = 20000;
    double decayMs = 0;
    double level = 0;
};

// The room around the desk: a diffuse tail that decays by 60 dB in `decayMs`, its highs
// above `dampingHz` in half that time (air and soft furnishings absorb them), and arrives
// at each ear differently.
struct Room {
    double decayMs = 0;
    double dampingHz = 4000;
    double level = 0;
};

// Many resonances of keycap, switch and case together: excited by the bottom-out's noise,
// they give the body a dense, noise-like texture rather than a handful of ringing tones.
// The board's modes are drawn once from `seed`; each key shifts them a little in
// frequency, decay and level, as its place on the board couples to them differently.
// `level` is the whole cloud's, shared among its modes.
struct ModeCloud {
    double lowHz = 0;
    double highHz = 0;
    int count = 0;
    double decayMs = 0; // typical: each mode rings for half to one and a half times this
    double level = 0;
    std::uint64_t seed = 0;
    double rollOffHz = 20000; // above this the modes fade, by 6 dB an octave
};

// What the microphone adds: a broad bell of `presenceDb` around `presenceHz`, the
// colour of the microphone and of its place on the desk.
struct Microphone {
    double presenceHz = 1000;
    double presenceDb = 0;
};

// The acoustic character of one switch in one keyboard. A key stroke is heard as:
//   t = 0            the fingertip hits the keycap, which rings briefly; the click of a
//                    clicky switch or the bump of a tactile one comes with it;
//   half-way down    the stem slides past the contact leaf: a faint tick;
//   t = travelMs     bottom-out: not one blow but a few micro-impacts over some
//                    milliseconds (the stem, the keycap's walls, a bounce), each a
//                    broadband transient with a bright tick, setting the body, keycap,
//                    housing, plate and case ringing; a long key's far end lands a few
//                    milliseconds later;
//   from bottom-out  the spring's short ping, the stabiliser rattle of long keys, and the
//                    room.
// A release is the same switch heard in reverse: the spring throws the stem up against the
// top of the housing, a brighter, shorter stroke with little of the case in it.
struct SwitchParams {
    NoiseBurst finger;               // fingertip on the keycap
    NoiseBurst click;                // click jacket or leaf snapping
    std::array<Mode, 2> clickModes;  // the jacket's ringing
    NoiseBurst bump;                 // tactile leg passing the bump
    NoiseBurst leaf;                 // stem passing the contact leaf
    double travelMs = 0;             // from the first touch to bottom-out
    NoiseBurst impact;               // stem on housing
    double bounce = 0.4;             // typical level of the later micro-impacts
    NoiseBurst tick;                 // the bright edge of each micro-impact
    Mode housingMode;                // the housing's own ring
    NoiseBurst caseBody;             // the low, broad thud of the case taking the blow
    ModeCloud body;                  // the dense body
    std::array<Mode, 3> keycapModes; // the keycap's own modes
    std::array<Mode, 2> plateModes;  // the mounting plate
    std::array<Mode, 4> caseModes;   // case and desk: the low "thock"
    Mode springPing;
    double rattleLevel = 0;    // stabiliser wire, for the long keys
    double releaseLevel = 1;   // the top-out against the bottom-out
    double releaseFeature = 0; // the click or bump on the way up, against the press's
    Room room;
    double lowBoostDb = 0; // a shelf under about 150 Hz
    Microphone microphone;
    std::uint64_t boardSeed = 0; // the board's own noise, shared by every key
};

// Physical size class of a key: longer keys are heavier, ring lower and longer, and the
// stabilised ones rattle.
enum class KeyKind {
    Regular,    // 1u
    Wide,       // 1.25u to 1.75u, no stabiliser (Tab, Caps Lock, modifiers)
    Stabilised, // 2u to 2.75u (Enter, Backspace, Shift, long keypad keys)
    Space,
};

// Where a key sits on a full-size board, as fractions of its width and depth: x from 0
// at the left edge to 1 at the right, y from 0 at the function row to 1 at the space bar.
struct KeyPlace {
    double x = 0.5;
    double y = 0.5;
};

// What makes one key's sound differ from another's within a pack.
struct KeyStrike {
    KeyKind kind = KeyKind::Regular;
    KeyPlace place;
    double pitch = 1;       // scales the keycap modes
    double level = 1;       // scales the whole stroke
    std::uint64_t seed = 0; // noise and timing jitter
};

// A strike of `kind` at `place` with a small pitch and level variation derived from `seed`.
KeyStrike strikeFor(KeyKind kind, KeyPlace place, std::uint64_t seed);

// The share of every noise burst's power that a key draws from noise of its own rather
// than from the board's: as much as still leaves nearly every sound of a pack nearer to
// another of its pack than to any other pack's (more, and the packs blur together).
inline constexpr double kKeyNoiseShare = 0.08;

// A sound in two channels of equal length, as a listener in front of the keyboard hears it.
struct StereoSound {
    std::vector<float> left;
    std::vector<float> right;

    std::size_t frames() const { return left.size(); }
};

// How far apart the two ears hear the keyboard's edges: the left edge's key is this many
// decibels louder on the left than on the right, the right edge's the other way round.
inline constexpr double kEdgeLevelDifferenceDb = 5;

// Longest stroke the model renders, whatever its decay.
inline constexpr double kMaxStrokeMs = 400;

// One key stroke at kSampleRate, starting at its first sample, not normalised. It lasts
// until it has decayed by 36 dB from its peak, a whole number of milliseconds, and its end
// fades to silence.
StereoSound synthesizeKeySound(const SwitchParams& params, const KeyStrike& strike);

// The same key's release, in the same way.
StereoSound synthesizeReleaseSound(const SwitchParams& params, const KeyStrike& strike);

// 64-bit FNV-1a: a stable seed from a text, the same on every platform and run.
std::uint64_t stableHash(std::string_view text, std::uint64_t basis = 0xcbf29ce484222325ULL);

} // namespace tavik::packgen
