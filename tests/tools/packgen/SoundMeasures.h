// SPDX-License-Identifier: GPL-3.0-or-later
// Measurements of generated key sounds, shared by the generator's tests.
#pragma once

#include "PackRenderer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <vector>

namespace tavik::packgen::test {

// The level at which a sound counts as begun: the threshold key-sound preparation trims
// leading silence at.
inline constexpr float kOnsetThreshold = 0.003f;

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
};

inline DecodedAudio decodeAudio(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    DecodedAudio audio{info.samplerate, info.channels, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames)
        throw std::runtime_error(path.string() + ": short read");
    return audio;
}

inline float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

// Milliseconds from the first sample to the first one at or above the onset threshold,
// or a negative value when the sound never gets there.
inline double onsetMs(const std::vector<float>& samples) {
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [](float sample) { return std::abs(sample) >= kOnsetThreshold; });
    if (it == samples.end())
        return -1;
    return static_cast<double>(it - samples.begin()) * 1000.0 / kSampleRate;
}

// Power per frequency bin (bin width kSampleRate / (2 * (size - 1))), from a radix-2 FFT of
// the sound zero-padded to a power of two.
inline std::vector<double> powerSpectrum(const std::vector<float>& samples) {
    std::size_t size = 1;
    while (size < samples.size())
        size *= 2;
    std::vector<std::complex<double>> bins(samples.begin(), samples.end());
    bins.resize(size);
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(bins[i], bins[j]);
    }
    for (std::size_t length = 2; length <= size; length *= 2) {
        const auto step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < size; start += length) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < length / 2; ++k, w *= step) {
                const auto even = bins[start + k];
                const auto odd = w * bins[start + k + length / 2];
                bins[start + k] = even + odd;
                bins[start + k + length / 2] = even - odd;
            }
        }
    }
    std::vector<double> power(size / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(bins[k]);
    return power;
}

inline double binFrequency(const std::vector<double>& power, std::size_t bin) {
    return static_cast<double>(bin) * kSampleRate / (2.0 * static_cast<double>(power.size() - 1));
}

// The share of the sound's energy between lowHz and highHz.
inline double bandEnergyFraction(const std::vector<float>& samples, double lowHz, double highHz) {
    const auto power = powerSpectrum(samples);
    double band = 0;
    double total = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double frequency = binFrequency(power, k);
        total += power[k];
        if (frequency >= lowHz && frequency < highHz)
            band += power[k];
    }
    return total > 0 ? band / total : 0;
}

// The power-weighted mean frequency: lower for deeper sounds.
inline double spectralCentroidHz(const std::vector<float>& samples) {
    const auto power = powerSpectrum(samples);
    double weighted = 0;
    double total = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        weighted += binFrequency(power, k) * power[k];
        total += power[k];
    }
    return total > 0 ? weighted / total : 0;
}

// The samples of one key of a rendered pack: its slice or its own file.
inline std::vector<float> keySound(const RenderedPack& pack, const std::string& identifier) {
    const KeyDefinition& definition = pack.config.definitions.at(identifier);
    if (const auto* multi = definition.asMulti())
        return pack.audioFiles.at(multi->filename);
    const auto* slice = definition.asSingle();
    const std::vector<float>& file = pack.audioFiles.at(*pack.config.audioFile);
    const auto begin = static_cast<std::ptrdiff_t>(slice->startMs * kSampleRate / 1000);
    const auto length = static_cast<std::ptrdiff_t>(slice->durationMs * kSampleRate / 1000);
    return {file.begin() + begin, file.begin() + begin + length};
}

} // namespace tavik::packgen::test
