// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundAnalysis.h"

#include "PlayedSound.h"
#include "models/KeyCodeTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>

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

std::size_t relativeOnset(const std::vector<float>& samples) {
    const float threshold = 0.01f * peakOf(samples);
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [&](float sample) { return std::abs(sample) >= threshold; });
    return static_cast<std::size_t>(it - samples.begin());
}

std::vector<float> afterOnset(const std::vector<float>& samples, double fromMs, double toMs) {
    const std::size_t onset = relativeOnset(samples);
    const auto frame = [&](double ms) {
        return onset + static_cast<std::size_t>(ms * kSampleRate / 1000);
    };
    std::vector<float> window(frame(toMs) - frame(fromMs), 0.0f);
    for (std::size_t i = 0; i < window.size() && frame(fromMs) + i < samples.size(); ++i)
        window[i] = samples[frame(fromMs) + i];
    return window;
}

namespace {

// The power spectrum of a Hann-windowed stretch.
std::vector<double> windowedSpectrum(std::vector<float> samples) {
    const double n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] *= static_cast<float>(
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n));
    return powerSpectrum(samples);
}

// The bins of `power` between lowHz and highHz.
std::vector<double> band(const std::vector<double>& power, double lowHz, double highHz) {
    std::vector<double> bins;
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double frequency = binFrequency(power, k);
        if (frequency >= lowHz && frequency < highHz)
            bins.push_back(power[k]);
    }
    return bins;
}

constexpr double kTiny = 1e-30;

} // namespace

double bodyFlatness(const std::vector<float>& samples) {
    const auto bins = band(windowedSpectrum(afterOnset(samples, 10, 60)), 500, 12000);
    double logSum = 0;
    double sum = 0;
    for (const double power : bins) {
        logSum += std::log(power + kTiny);
        sum += power;
    }
    const double count = static_cast<double>(bins.size());
    return sum > 0 ? std::exp(logSum / count) / (sum / count + kTiny) : 0;
}

double tailToneDb(const std::vector<float>& samples) {
    auto bins = band(windowedSpectrum(afterOnset(samples, 60, 150)), 1000, 16000);
    const double strongest = *std::max_element(bins.begin(), bins.end());
    return 10 * std::log10((strongest + kTiny) / (median(std::move(bins)) + kTiny));
}

double energyDb(const std::vector<float>& samples) {
    double energy = kTiny;
    for (const float sample : samples)
        energy += static_cast<double>(sample) * sample;
    return 10 * std::log10(energy);
}

namespace {

constexpr std::size_t kMfccFrame = 1024;
constexpr std::size_t kMfccHop = 512;
constexpr int kMelBands = 40;
constexpr int kCepstra = 13;

double mel(double hz) {
    return 2595 * std::log10(1 + hz / 700);
}

double hzOfMel(double m) {
    return 700 * (std::pow(10.0, m / 2595) - 1);
}

// Triangular filters evenly spaced on the mel scale from 60 Hz to 16 kHz, over the bins of
// a kMfccFrame-point spectrum.
const std::vector<std::vector<double>>& melFilters() {
    static const std::vector<std::vector<double>> filters = [] {
        std::vector<std::vector<double>> bank(kMelBands,
                                              std::vector<double>(kMfccFrame / 2 + 1, 0.0));
        const double low = mel(60);
        const double high = mel(16000);
        const auto edge = [&](int i) { return hzOfMel(low + (high - low) * i / (kMelBands + 1)); };
        for (int b = 0; b < kMelBands; ++b) {
            const double left = edge(b);
            const double centre = edge(b + 1);
            const double right = edge(b + 2);
            for (std::size_t k = 0; k < bank[b].size(); ++k) {
                const double hz = static_cast<double>(k) * kSampleRate / kMfccFrame;
                if (hz > left && hz < centre)
                    bank[b][k] = (hz - left) / (centre - left);
                else if (hz >= centre && hz < right)
                    bank[b][k] = (right - hz) / (right - centre);
            }
        }
        return bank;
    }();
    return filters;
}

} // namespace

std::vector<double> meanMfcc(const std::vector<float>& samples) {
    const std::vector<float> start = afterOnset(samples, 0, 150);
    std::vector<double> mean(kCepstra, 0.0);
    int frameCount = 0;
    for (std::size_t from = 0; from + kMfccFrame <= start.size(); from += kMfccHop) {
        const auto power =
            windowedSpectrum({start.begin() + static_cast<std::ptrdiff_t>(from),
                              start.begin() + static_cast<std::ptrdiff_t>(from + kMfccFrame)});
        std::array<double, kMelBands> logBands{};
        for (int b = 0; b < kMelBands; ++b) {
            double energy = 0;
            for (std::size_t k = 0; k < power.size(); ++k)
                energy += melFilters()[b][k] * power[k];
            logBands[b] = std::log(energy + 1e-10);
        }
        // The DCT-II of the log bands, without its first term (the level).
        for (int c = 1; c <= kCepstra; ++c) {
            double sum = 0;
            for (int b = 0; b < kMelBands; ++b)
                sum += logBands[b] * std::cos(std::numbers::pi * c * (b + 0.5) / kMelBands);
            mean[c - 1] += sum;
        }
        ++frameCount;
    }
    for (double& value : mean)
        value /= std::max(frameCount, 1);
    return mean;
}

namespace {

// A direct-form biquad with the given coefficients (a0 = 1).
struct Section {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    double process(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting of BS.1770 at 48 kHz: a high shelf for the head, then a high-pass.
std::vector<double> kWeightedSquares(const std::vector<float>& samples) {
    Section shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                  0.73248077421585};
    Section highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    std::vector<double> squares(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double y = highPass.process(shelf.process(samples[i]));
        squares[i] = y * y;
    }
    return squares;
}

} // namespace

double integratedLoudness(const StereoSound& sound) {
    constexpr std::size_t kBlock = kSampleRate * 4 / 10;
    constexpr std::size_t kStep = kBlock / 4;
    const auto left = kWeightedSquares(sound.left);
    const auto right = kWeightedSquares(sound.right);
    std::vector<double> blocks;
    for (std::size_t from = 0; from + kBlock <= left.size(); from += kStep) {
        double sum = 0;
        for (std::size_t i = from; i < from + kBlock; ++i)
            sum += left[i] + right[i];
        blocks.push_back(sum / kBlock);
    }
    const auto lufs = [](double power) { return -0.691 + 10 * std::log10(power + kTiny); };
    const auto gatedMean = [&](double gate) {
        double sum = 0;
        int count = 0;
        for (const double power : blocks) {
            if (lufs(power) > gate) {
                sum += power;
                ++count;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    const double absolute = gatedMean(-70);
    if (absolute <= 0)
        return -70;
    return lufs(gatedMean(lufs(absolute) - 10));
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

std::optional<StereoSound> releaseSound(const RenderedPack& pack, const std::string& identifier) {
    const std::string release = identifier + kReleaseSuffix;
    if (!pack.config.definitions.contains(release))
        return std::nullopt;
    return keySound(pack, release);
}

BoardSounds boardSounds(const RenderedPack& pack) {
    BoardSounds board;
    std::set<std::vector<float>> distinct;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const std::string key(entry.identifier);
        if (!pack.config.definitions.contains(key))
            continue;
        board.presses.push_back(keySound(pack, key));
        distinct.insert(board.presses.back().left);
        if (auto release = releaseSound(pack, key))
            board.releases.push_back(std::move(*release));
    }
    board.distinctPresses = distinct.size();
    board.recommendedVolume = pack.config.options.recommendedVolume;
    return board;
}

namespace {

double standardDeviation(const std::vector<double>& values) {
    if (values.size() < 2)
        return 0;
    const double mean =
        std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double sum = 0;
    for (const double value : values)
        sum += (value - mean) * (value - mean);
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

} // namespace

PackMeasures measureBoard(const BoardSounds& board) {
    std::vector<double> lengths, centroids, flatness, tails, levels;
    PackMeasures measures;
    measures.timbre.assign(3 * kThirdOctaveBands, 0.0);
    std::set<std::vector<float>> seen;
    for (const StereoSound& press : board.presses) {
        const auto sound = monoMix(press);
        lengths.push_back(audibleLengthMs(sound));
        centroids.push_back(spectralCentroidHz(sound));
        flatness.push_back(bodyFlatness(sound));
        tails.push_back(tailToneDb(sound));
        levels.push_back(energyDb(sound));
        const auto timbre = timbreProfile(sound);
        for (std::size_t i = 0; i < timbre.size(); ++i)
            measures.timbre[i] += timbre[i];
        if (seen.insert(press.left).second)
            measures.mfccs.push_back(meanMfcc(sound));
    }
    std::vector<double> releaseLevels, releaseCentroids;
    for (std::size_t i = 0; i < board.releases.size() && i < board.presses.size(); ++i) {
        const auto release = monoMix(board.releases[i]);
        releaseLevels.push_back(energyDb(release) - levels[i]);
        releaseCentroids.push_back(spectralCentroidHz(release) / centroids[i]);
    }
    measures.medianLengthMs = median(lengths);
    measures.medianCentroidHz = median(centroids);
    measures.bodyFlatness = median(flatness);
    measures.tailToneDb = median(tails);
    measures.levelSpreadDb = standardDeviation(levels);
    measures.keys = board.presses.size();
    measures.distinctSounds = board.distinctPresses;
    measures.releases = board.releases.size();
    measures.loudnessAsPlayed = loudnessAsPlayed(board.presses, board.recommendedVolume);
    measures.releaseLevelDb = median(releaseLevels);
    measures.releaseCentroidRatio = median(releaseCentroids);
    return measures;
}

PackMeasures measurePack(const RenderedPack& pack) {
    return measureBoard(boardSounds(pack));
}

std::vector<double> ownNearestShares(const std::vector<const PackMeasures*>& boards) {
    struct Sound {
        const std::vector<double>* mfcc;
        std::size_t board;
    };
    std::vector<Sound> sounds;
    for (std::size_t b = 0; b < boards.size(); ++b) {
        for (const auto& mfcc : boards[b]->mfccs)
            sounds.push_back({&mfcc, b});
    }
    std::vector<double> own(boards.size(), 0.0);
    std::vector<double> total(boards.size(), 0.0);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        std::size_t nearestBoard = sounds[i].board;
        for (std::size_t j = 0; j < sounds.size(); ++j) {
            if (j == i)
                continue;
            double distance = 0;
            for (std::size_t c = 0; c < sounds[i].mfcc->size(); ++c) {
                const double difference = (*sounds[i].mfcc)[c] - (*sounds[j].mfcc)[c];
                distance += difference * difference;
            }
            if (distance < nearest) {
                nearest = distance;
                nearestBoard = sounds[j].board;
            }
        }
        total[sounds[i].board] += 1;
        own[sounds[i].board] += nearestBoard == sounds[i].board ? 1 : 0;
    }
    for (std::size_t b = 0; b < boards.size(); ++b)
        own[b] = total[b] > 0 ? own[b] / total[b] : 0;
    return own;
}

} // namespace tavik::packgen
