// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Measurements of generated key sounds: what the generator's report prints and its tests
// check. Sounds are measured as the mix of both channels, as a single microphone hears it.

#include "PackRenderer.h"

#include <string>
#include <vector>

namespace tavik::packgen {

// The level at which a sound counts as begun: the threshold key-sound preparation trims
// leading silence at.
inline constexpr float kOnsetThreshold = 0.003f;

// The mean of the two channels.
std::vector<float> monoMix(const StereoSound& sound);

float peakOf(const std::vector<float>& samples);

// Milliseconds from the first sample to the first one at or above the onset threshold,
// or a negative value when the sound never gets there.
double onsetMs(const std::vector<float>& samples);

// Power per frequency bin (bin width kSampleRate / (2 * (size - 1))), from a radix-2 FFT of
// the sound zero-padded to a power of two.
std::vector<double> powerSpectrum(const std::vector<float>& samples);

// The share of the sound's energy between lowHz and highHz.
double bandEnergyFraction(const std::vector<float>& samples, double lowHz, double highHz);

// The power-weighted mean frequency: lower for deeper sounds.
double spectralCentroidHz(const std::vector<float>& samples);

// The share of the sound's energy within `halfWidthHz` of its strongest frequency: near 1
// for a pure decaying tone, small for a rich stroke.
double toneConcentration(const std::vector<float>& samples, double halfWidthHz = 50);

// How long the sound stays within `rangeDb` of its loudest millisecond: the end of the last
// millisecond whose RMS level is within that range.
double audibleLengthMs(const std::vector<float>& samples, double rangeDb = 40);

// Energy per third-octave band from 50 Hz to 16 kHz.
std::vector<double> thirdOctaveBands(const std::vector<float>& samples);

// The sound's third-octave spectra in three stretches a listener hears apart: the attack
// (the first 8 ms: finger, click or bump, bottom-out), the body (to 40 ms: keycap, case,
// rattle) and the tail (the rest: ringing and the room), one after the other.
std::vector<double> timbreProfile(const std::vector<float>& samples);

// The RMS difference in decibels between two band spectra or timbre profiles, each first
// scaled to the same total energy, cells more than 70 dB under that total counting as 70
// dB under it: how different two sounds' timbres are, whatever their loudness.
double logSpectralDistanceDb(const std::vector<double>& a, const std::vector<double>& b);

// The sound of one key of a rendered pack: its slice or its own file.
StereoSound keySound(const RenderedPack& pack, const std::string& identifier);

// What a listener can tell about a pack, over every key it defines.
struct PackMeasures {
    double medianLengthMs = 0;   // audibleLengthMs at 40 dB
    double medianCentroidHz = 0; // spectralCentroidHz
    std::vector<double> timbre;  // timbreProfile summed over all keys
};

PackMeasures measurePack(const RenderedPack& pack);

} // namespace tavik::packgen
