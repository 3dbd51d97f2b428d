// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Measurements of generated key sounds: what the generator's report prints and its tests
// check. Sounds are measured as the mix of both channels, as a single microphone hears it.

#include "PackRenderer.h"

#include <optional>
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

// The first sample within 40 dB of the sound's peak: where a recording of any level
// begins, whatever noise precedes it.
std::size_t relativeOnset(const std::vector<float>& samples);

// The samples from `fromMs` to `toMs` after the relative onset, zero-padded where the
// sound ends earlier.
std::vector<float> afterOnset(const std::vector<float>& samples, double fromMs, double toMs);

// The spectral flatness (geometric over arithmetic mean of the power) of the body, 10 to
// 60 ms after the onset, between 0.5 and 12 kHz: near 0 for a few ringing tones, higher
// for a dense, noise-like texture.
double bodyFlatness(const std::vector<float>& samples);

// How far the strongest narrow peak of the tail (60 to 150 ms after the onset, 1 to
// 16 kHz) stands over the tail's median level, in dB: a pure ringing tone stands high.
double tailToneDb(const std::vector<float>& samples);

// The sound's energy in dB.
double energyDb(const std::vector<float>& samples);

// The mean of 13 mel-frequency cepstral coefficients (without the level term) over the
// first 150 ms after the onset: a compact description of a sound's timbre.
std::vector<double> meanMfcc(const std::vector<float>& samples);

// The integrated loudness of a stereo signal in LUFS (ITU-R BS.1770: K-weighting, 400 ms
// blocks, absolute and relative gates); -70 for silence.
double integratedLoudness(const StereoSound& sound);

// The sound of one key of a rendered pack: its slice or its own file.
StereoSound keySound(const RenderedPack& pack, const std::string& identifier);

// The release sound of that key, or none when the pack has none for it.
std::optional<StereoSound> releaseSound(const RenderedPack& pack, const std::string& identifier);

// The sounds of one board, whatever made them: a rendered pack or a recording.
struct BoardSounds {
    std::vector<StereoSound> presses;  // one per key
    std::vector<StereoSound> releases; // one per key that has one
    std::size_t distinctPresses = 0;   // presses that are not a copy of another
    double recommendedVolume = 1;
};

// The presses and releases of every key of the pack that the key code table knows.
BoardSounds boardSounds(const RenderedPack& pack);

// What a listener can tell about a board, over every key it defines.
struct PackMeasures {
    double medianLengthMs = 0;   // audibleLengthMs at 40 dB
    double medianCentroidHz = 0; // spectralCentroidHz
    std::vector<double> timbre;  // timbreProfile summed over all keys
    double bodyFlatness = 0;     // median over the presses
    double tailToneDb = 0;       // median over the presses
    double levelSpreadDb = 0;    // the standard deviation of the presses' energies
    std::size_t keys = 0;
    std::size_t distinctSounds = 0;
    std::size_t releases = 0;
    double loudnessAsPlayed = 0;            // LUFS, the presses typed one by one
    double releaseLevelDb = 0;              // median of release minus press energy
    double releaseCentroidRatio = 0;        // median of release over press centroid
    std::vector<std::vector<double>> mfccs; // meanMfcc of each distinct press
};

PackMeasures measureBoard(const BoardSounds& board);
PackMeasures measurePack(const RenderedPack& pack);

// For each board, the share of its sounds whose nearest other sound (the smallest
// Euclidean distance between mean MFCCs, over every board's sounds) is one of its own.
std::vector<double> ownNearestShares(const std::vector<const PackMeasures*>& boards);

} // namespace tavik::packgen
