// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PcmSound.h"

#include <algorithm>
#include <cmath>

namespace tavik {
namespace {

// One channel when every channel of `source` equals the first, else all of them.
std::uint32_t distinctChannels(const AudioBuffer& source) {
    const std::uint32_t frames = source.frameLength();
    const float* first = source.channel(0);
    for (std::uint32_t c = 1; c < source.channelCount(); ++c) {
        if (!std::equal(first, first + frames, source.channel(c)))
            return source.channelCount();
    }
    return std::min(source.channelCount(), 1u);
}

} // namespace

PcmSound::PcmSound(const AudioBuffer& source)
    : sampleRate_(source.format().sampleRate), channelCount_(distinctChannels(source)),
      frameLength_(source.frameLength()), samples_(std::size_t(channelCount_) * frameLength_) {
    float peak = 0;
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
        const float* samples = source.channel(c);
        for (std::uint32_t f = 0; f < frameLength_; ++f)
            peak = std::max(peak, std::fabs(samples[f]));
    }
    if (!(peak > 0) || !std::isfinite(peak))
        return; // silence (or nothing that can be played) stays all zero
    scale_ = peak / maxStep;
    const float toSteps = maxStep / peak;
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
        const float* in = source.channel(c);
        std::int16_t* out = samples_.data() + std::size_t(c) * frameLength_;
        // Rounds half away from zero by truncating, which compiles to vector code where a
        // call to lround per sample does not.
        for (std::uint32_t f = 0; f < frameLength_; ++f) {
            const float steps = std::clamp(in[f] * toSteps, -maxStep, maxStep);
            out[f] = static_cast<std::int16_t>(steps + std::copysign(0.5f, steps));
        }
    }
}

AudioBuffer PcmSound::toBuffer() const {
    AudioBuffer buffer(format(), frameLength_);
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
        float* out = buffer.channel(c);
        for (std::uint32_t f = 0; f < frameLength_; ++f)
            out[f] = sample(c, f);
    }
    buffer.setFrameLength(frameLength_);
    return buffer;
}

} // namespace tavik
