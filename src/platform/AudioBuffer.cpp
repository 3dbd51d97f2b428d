// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioBuffer.h"

#include <algorithm>
#include <cstdio>

namespace tavik {

// snprintf truncates rather than writing past the 96 bytes should the text ever be longer.
std::string AudioFormat::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "%u ch, %g Hz, Float32, deinterleaved", channelCount,
                  sampleRate);
    return text;
}

// The vector zero-fills the samples, so unfilled frames and channels read as silence. For example,
// 2 channels by 1024 frames gives one block of 2048 floats.
AudioBuffer::AudioBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity),
      samples_(static_cast<std::size_t>(format.channelCount) * frameCapacity) {}

// For example, with a capacity of 1024 a request for 5000 frames gives 1024.
void AudioBuffer::setFrameLength(std::uint32_t frames) {
    frameLength_ = std::min(frames, frameCapacity_);
}

} // namespace tavik
