// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundAnalysis.h"

#include "models/KeyCodeTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace tavik::packgen {
namespace {

constexpr double kLowestBandHz = 50;
constexpr int kThirdOctaveBands = 25; // 50 Hz to 16 kHz

double binFrequency(const std::vector<double>& power, std::size_t bin) {
    return static_cast<double>(bin) * kSampleRate / (2.0 * static_cast<double>(power.size() - 1));
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::vector<float> slice(const std::vector<float>& file, double startMs, double durationMs) {
    const auto at = [&](double ms) {
        return file.begin() + static_cast<std::ptrdiff_t>(ms * kSampleRate / 1000);
    };
    return {at(startMs), at(startMs + durationMs)};
}

} // namespace

std::vector<float> monoMix(const StereoSound& sound) {
    std::vector<float> mix(sound.frames());
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = 0.5f * (sound.left[i] + sound.right[i]);
    return mix;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

double onsetMs(const std::vector<float>& samples) {
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [](float sample) { return std::abs(sample) >= kOnsetThreshold; });
    if (it == samples.end())
        return -1;
    return static_cast<double>(it - samples.begin()) * 1000.0 / kSampleRate;
}

std::vector<double> powerSpectrum(const std::vector<float>& samples) {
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

double bandEnergyFraction(const std::vector<float>& samples, double lowHz, double highHz) {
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

double spectralCentroidHz(const std::vector<float>& samples) {
    const auto power = powerSpectrum(samples);
    double weighted = 0;
    double total = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        weighted += binFrequency(power, k) * power[k];
        total += power[k];
    }
    return total > 0 ? weighted / total : 0;
}

double toneConcentration(const std::vector<float>& samples, double halfWidthHz) {
    const auto power = powerSpectrum(samples);
    const std::size_t strongest =
        static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
    const double centre = binFrequency(power, strongest);
    double near = 0;
    double total = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        total += power[k];
        if (std::abs(binFrequency(power, k) - centre) <= halfWidthHz)
            near += power[k];
    }
    return total > 0 ? near / total : 0;
}

double audibleLengthMs(const std::vector<float>& samples, double rangeDb) {
    constexpr std::size_t kWindow = kSampleRate / 1000;
    std::vector<double> energy;
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
        energy.push_back(
            std::accumulate(samples.begin() + static_cast<std::ptrdiff_t>(start),
                            samples.begin() + static_cast<std::ptrdiff_t>(start + kWindow), 0.0,
                            [](double sum, float x) { return sum + x * x; }));
    }
    if (energy.empty())
        return 0;
    const double floor =
        *std::max_element(energy.begin(), energy.end()) * std::pow(10.0, -rangeDb / 10);
    std::size_t last = energy.size();
    while (last > 0 && energy[last - 1] < floor)
        --last;
    return static_cast<double>(last);
}

std::vector<double> thirdOctaveBands(const std::vector<float>& samples) {
    const auto power = powerSpectrum(samples);
    std::vector<double> bands(kThirdOctaveBands, 0.0);
    for (std::size_t k = 1; k < power.size(); ++k) {
        const double position = 3 * std::log2(binFrequency(power, k) / kLowestBandHz) + 0.5;
        if (position >= 0 && position < kThirdOctaveBands)
            bands[static_cast<std::size_t>(position)] += power[k];
    }
    return bands;
}

std::vector<double> timbreProfile(const std::vector<float>& samples) {
    const auto at = [&](double ms) {
        return samples.begin() + std::min(static_cast<std::ptrdiff_t>(ms * kSampleRate / 1000),
                                          static_cast<std::ptrdiff_t>(samples.size()));
    };
    std::vector<double> profile;
    for (const auto& [from, to] :
         {std::pair{at(0), at(8)}, {at(8), at(40)}, {at(40), samples.end()}}) {
        const auto bands = thirdOctaveBands(std::vector<float>(from, to));
        profile.insert(profile.end(), bands.begin(), bands.end());
    }
    return profile;
}

double logSpectralDistanceDb(const std::vector<double>& a, const std::vector<double>& b) {
    const double totalA = std::accumulate(a.begin(), a.end(), 0.0);
    const double totalB = std::accumulate(b.begin(), b.end(), 0.0);
    constexpr double kFloor = 1e-7;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference =
            10 * std::log10(std::max(a[i] / totalA, kFloor) / std::max(b[i] / totalB, kFloor));
        sum += difference * difference;
    }
    return std::sqrt(sum / static_cast<double>(a.size()));
}

StereoSound keySound(const RenderedPack& pack, const std::string& identifier) {
    const KeyDefinition& definition = pack.config.definitions.at(identifier);
    if (const auto* multi = definition.asMulti())
        return pack.audioFiles.at(multi->filename);
    const auto* single = definition.asSingle();
    const StereoSound& file = pack.audioFiles.at(*pack.config.audioFile);
    return {slice(file.left, single->startMs, single->durationMs),
            slice(file.right, single->startMs, single->durationMs)};
}

PackMeasures measurePack(const RenderedPack& pack) {
    std::vector<double> lengths;
    std::vector<double> centroids;
    PackMeasures measures;
    measures.timbre.assign(3 * kThirdOctaveBands, 0.0);
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const auto sound = monoMix(keySound(pack, std::string(entry.identifier)));
        lengths.push_back(audibleLengthMs(sound));
        centroids.push_back(spectralCentroidHz(sound));
        const auto timbre = timbreProfile(sound);
        for (std::size_t i = 0; i < timbre.size(); ++i)
            measures.timbre[i] += timbre[i];
    }
    measures.medianLengthMs = median(std::move(lengths));
    measures.medianCentroidHz = median(std::move(centroids));
    return measures;
}

} // namespace tavik::packgen
