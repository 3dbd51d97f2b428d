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

// The acoustic character of one switch in one keyboard. A key stroke is heard as:
//   t = 0            the click of a clicky switch, or the bump of a tactile one;
//   t = travelMs     bottom-out: the stem hits the housing (a broadband transient) and
//                    the keycap, plate and case ring;
//   from bottom-out  the spring's faint high ping, and the stabiliser rattle of long keys.
// Linear switches have no click or bump and a travel of zero.
struct SwitchParams {
    NoiseBurst click;                // click jacket or leaf snapping
    std::array<Mode, 2> clickModes;  // the jacket's ringing
    NoiseBurst bump;                 // tactile leg passing the bump
    double travelMs = 0;             // from click or bump to bottom-out
    NoiseBurst impact;               // stem on housing
    std::array<Mode, 3> keycapModes; // keycap and plate
    std::array<Mode, 2> caseModes;   // case and desk: the low "thock"
    Mode springPing;
    double rattleLevel = 0; // stabiliser wire, for the long keys
    double lengthMs = 100;  // length of a regular key's sound
};

// Physical size class of a key: longer keys are heavier, ring lower and longer, and the
// stabilised ones rattle.
enum class KeyKind {
    Regular,    // 1u
    Wide,       // 1.25u to 1.75u, no stabiliser (Tab, Caps Lock, modifiers)
    Stabilised, // 2u to 2.75u (Enter, Backspace, Shift, long keypad keys)
    Space,
};

// What makes one key's sound differ from another's within a pack.
struct KeyStrike {
    KeyKind kind = KeyKind::Regular;
    double pitch = 1;       // scales the keycap modes
    double level = 1;       // scales the whole stroke
    std::uint64_t seed = 0; // noise and timing jitter
};

// A strike of `kind` with a small pitch and level variation derived from `seed`.
KeyStrike strikeFor(KeyKind kind, std::uint64_t seed);

// One key stroke at kSampleRate, starting at its first sample, not normalised. Its length
// is a whole number of milliseconds and its end fades to silence.
std::vector<float> synthesizeKeySound(const SwitchParams& params, const KeyStrike& strike);

// 64-bit FNV-1a: a stable seed from a text, the same on every platform and run.
std::uint64_t stableHash(std::string_view text, std::uint64_t basis = 0xcbf29ce484222325ULL);

} // namespace tavik::packgen
