// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <soxr.h>
#include <vector>

namespace tavik {
namespace {

// `source` in `channels` channels at its own rate.
AudioBuffer remapChannels(const AudioBuffer& source, std::uint32_t channels) {
    AudioBuffer mapped({source.format().sampleRate, channels}, source.frameLength());
    const std::uint32_t frames = source.frameLength();
    const std::uint32_t sourceChannels = source.channelCount();
    if (channels == 1) {
        float* out = mapped.channel(0);
        for (std::uint32_t c = 0; c < sourceChannels; ++c) {
            const float* in = source.channel(c);
            for (std::uint32_t f = 0; f < frames; ++f)
                out[f] += in[f];
        }
        const float scale = 1.0f / static_cast<float>(sourceChannels);
        for (std::uint32_t f = 0; f < frames; ++f)
            out[f] *= scale;
    } else {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint32_t from = sourceChannels == 1 ? 0 : c;
            if (from < sourceChannels)
                std::copy_n(source.channel(from), frames, mapped.channel(c));
        }
    }
    mapped.setFrameLength(frames);
    return mapped;
}

} // namespace

bool AudioConverter::canConvert(const AudioFormat& from, const AudioFormat& to) {
    const auto usable = [](const AudioFormat& format) {
        return std::isfinite(format.sampleRate) && format.sampleRate > 0 && format.channelCount > 0;
    };
    return usable(from) && usable(to);
}

std::optional<std::string> AudioConverter::convert(const AudioBuffer& source, AudioBuffer& output) {
    const AudioFormat& target = output.format();
    if (!canConvert(source.format(), target))
        return "unsupported conversion";

    const bool remap = source.channelCount() != target.channelCount;
    const AudioBuffer mappedStorage =
        remap ? remapChannels(source, target.channelCount) : AudioBuffer({}, 0);
    const AudioBuffer& input = remap ? mappedStorage : source;

    if (input.format().sampleRate == target.sampleRate) {
        const std::uint32_t frames = std::min(input.frameLength(), output.frameCapacity());
        for (std::uint32_t c = 0; c < target.channelCount; ++c)
            std::copy_n(input.channel(c), frames, output.channel(c));
        output.setFrameLength(frames);
        return std::nullopt;
    }

    std::vector<const float*> in(target.channelCount);
    std::vector<float*> out(target.channelCount);
    for (std::uint32_t c = 0; c < target.channelCount; ++c) {
        in[c] = input.channel(c);
        out[c] = output.channel(c);
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t used = 0;
    std::size_t produced = 0;
    const soxr_error_t error =
        soxr_oneshot(input.format().sampleRate, target.sampleRate, target.channelCount, in.data(),
                     input.frameLength(), &used, out.data(), output.frameCapacity(), &produced, &io,
                     &quality, nullptr);
    if (error)
        return std::string(error);
    output.setFrameLength(static_cast<std::uint32_t>(produced));
    return std::nullopt;
}

} // namespace tavik
