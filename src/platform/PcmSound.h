// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"

#include <cstdint>
#include <vector>

namespace tavik {

// A prepared sound as it stays in memory while its pack is selected: 16-bit samples with
// one scale per sound, a quarter of the float form on a mono source and half on a stereo
// one. The scale puts the sound's own peak at full 16-bit range, so a quiet sound keeps
// the same resolution relative to its peak as a loud one: every sample is within half a
// step (peak / 65534) of the float it was made from. The mixer converts as it mixes.
//
// Channels that all hold the same samples are kept once: a one-channel sound plays on
// the front left and right, where the same sound spread over the channels would play.
class PcmSound {
public:
    static constexpr float maxStep = 32767.0f;

    // Throws std::bad_alloc when the samples cannot be allocated.
    explicit PcmSound(const AudioBuffer& source);

    AudioFormat format() const { return {sampleRate_, channelCount_}; }
    std::uint32_t channelCount() const { return channelCount_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // The value of one step of a sample.
    float scale() const { return scale_; }
    const std::int16_t* channel(std::uint32_t index) const {
        return samples_.data() + std::size_t(index) * frameLength_;
    }
    float sample(std::uint32_t channel, std::uint32_t frame) const {
        return static_cast<float>(this->channel(channel)[frame]) * scale_;
    }
    // Bytes of samples held.
    std::size_t byteSize() const { return samples_.size() * sizeof(std::int16_t); }
    // The float form, as the mixer reads it.
    AudioBuffer toBuffer() const;

    bool operator==(const PcmSound&) const = default;

private:
    double sampleRate_;
    std::uint32_t channelCount_;
    std::uint32_t frameLength_;
    float scale_ = 0;
    std::vector<std::int16_t> samples_;
};

} // namespace tavik
