// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// Sample rate and channel count of 32-bit float, non-interleaved audio.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    bool operator==(const AudioFormat&) const = default;
    // For log lines, e.g. "2 ch, 48000 Hz, Float32, deinterleaved".
    std::string description() const;
};

// 32-bit float PCM with one sample array per channel. All channels live in one block:
// channel c starts at c * frameCapacity.
class AudioBuffer {
public:
    // Throws std::bad_alloc when the samples cannot be allocated.
    AudioBuffer(AudioFormat format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t channelCount() const { return format_.channelCount; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    float* channel(std::uint32_t index) {
        return samples_.data() + std::size_t{index} * frameCapacity_;
    }
    const float* channel(std::uint32_t index) const {
        return samples_.data() + std::size_t{index} * frameCapacity_;
    }

    bool operator==(const AudioBuffer&) const = default;

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> samples_;
};

} // namespace tavik
