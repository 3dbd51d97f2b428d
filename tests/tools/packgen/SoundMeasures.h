// SPDX-License-Identifier: GPL-3.0-or-later
// Reading generated sound files back, for the generator's tests.
#pragma once

#include "SoundAnalysis.h"

#include <cmath>
#include <filesystem>
#include <sndfile.h>
#include <stdexcept>
#include <vector>

namespace tavik::packgen::test {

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

// The energy of one channel, or of the mix, in decibels.
inline double levelDb(const std::vector<float>& samples) {
    double energy = 1e-30;
    for (const float sample : samples)
        energy += double(sample) * sample;
    return 10 * std::log10(energy);
}

} // namespace tavik::packgen::test
