// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"

#include <optional>
#include <string>

struct soxr;

namespace tavik {

// Sample-rate and channel conversion of whole buffers (libsoxr for the rate). A mono
// source goes to the front left and right (see ChannelLayout.h); more channels folded
// into one are averaged; otherwise channels map one to one and extra output channels
// stay silent.
//
// Keeps its resampler between calls with the same rates and clears it for each sound
// instead of creating a new one. One thread at a time.
class AudioConverter {
public:
    AudioConverter() = default;
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Whether the two formats can be converted at all.
    static bool canConvert(const AudioFormat& from, const AudioFormat& to);

    // Converts all of `source` into `output` (the target format), filling it up to its
    // capacity, and sets the output's frame length. Returns a description on failure.
    std::optional<std::string> convert(const AudioBuffer& source, AudioBuffer& output);

private:
    // Same channel count on both sides.
    std::optional<std::string> resample(const AudioBuffer& input, AudioBuffer& output);

    soxr* resampler_ = nullptr;
    AudioFormat resamplerInput_;
    double resamplerOutputRate_ = 0;
};

} // namespace tavik
