// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioConverter.h"

#include "platform/ChannelLayout.h"

#include <algorithm>
#include <cmath>
#include <soxr.h>
#include <vector>

namespace tavik {
namespace {

// `source` in `channels` channels at its own rate.
AudioBuffer remapChannels(const AudioBuffer& source, std::uint32_t channels) {
    // The mapped buffer starts zeroed. The summing below relies on that, and so do the output
    // channels that get no source.
    AudioBuffer mapped({source.format().sampleRate, channels}, source.frameLength());
    const std::uint32_t frames = source.frameLength();
    const std::uint32_t sourceChannels = source.channelCount();
    // Folding to mono sums every source channel, then divides by the count; samples 0.4 and 0.2
    // become 0.3. The count is above zero because convert checks canConvert first.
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
        // Every other target takes each channel from sourceChannelFor. Channels it returns none
        // for keep their zeros.
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (const auto from = sourceChannelFor(c, sourceChannels))
                std::copy_n(source.channel(*from), frames, mapped.channel(c));
        }
    }
    mapped.setFrameLength(frames);
    return mapped;
}

} // namespace

// Rejects zero, negative, NaN or infinite rates and zero channel counts, on either side.
bool AudioConverter::canConvert(const AudioFormat& from, const AudioFormat& to) {
    const auto usable = [](const AudioFormat& format) {
        return std::isfinite(format.sampleRate) && format.sampleRate > 0 && format.channelCount > 0;
    };
    return usable(from) && usable(to);
}

AudioConverter::~AudioConverter() {
    soxr_delete(resampler_);
}

// Chooses one of three paths. Same channels with a new rate only resamples, and the same rate only
// remaps. When both change, it resamples whichever side has fewer channels.
std::optional<std::string> AudioConverter::convert(const AudioBuffer& source, AudioBuffer& output) {
    const AudioFormat& target = output.format();
    if (!canConvert(source.format(), target))
        return "unsupported conversion";
    const bool sameRate = source.format().sampleRate == target.sampleRate;
    const bool sameChannels = source.channelCount() == target.channelCount;
    if (sameChannels && !sameRate)
        return resample(source, output);
    if (sameRate) {
        const AudioBuffer mapped = remapChannels(source, target.channelCount);
        // The output holds at most its capacity, so extra frames are dropped. For example, 3000
        // mapped frames into a capacity of 2048 keeps 2048.
        const std::uint32_t frames = std::min(mapped.frameLength(), output.frameCapacity());
        for (std::uint32_t c = 0; c < target.channelCount; ++c)
            std::copy_n(mapped.channel(c), frames, output.channel(c));
        output.setFrameLength(frames);
        return std::nullopt;
    }
    // Resample the fewer channels: before spreading them out, after folding them down.
    if (target.channelCount > source.channelCount()) {
        // The intermediate buffer is sized to the output's capacity. Remapping keeps the frame
        // count, so the copy below always fits the output.
        AudioBuffer resampled({target.sampleRate, source.channelCount()}, output.frameCapacity());
        if (auto error = resample(source, resampled))
            return error;
        const AudioBuffer mapped = remapChannels(resampled, target.channelCount);
        for (std::uint32_t c = 0; c < target.channelCount; ++c)
            std::copy_n(mapped.channel(c), mapped.frameLength(), output.channel(c));
        output.setFrameLength(mapped.frameLength());
        return std::nullopt;
    }
    // With fewer target channels, folding first leaves the resampler fewer channels to filter. For
    // example, stereo at 44100 Hz to mono at 48000 Hz folds to mono, then resamples one channel.
    return resample(remapChannels(source, target.channelCount), output);
}

// An existing resampler is reused only when the input format and output rate both match.
// soxr_clear resets its filter state so the previous sound's tail cannot leak into this one.
std::optional<std::string> AudioConverter::resample(const AudioBuffer& input, AudioBuffer& output) {
    const std::uint32_t channels = input.channelCount();
    if (resampler_ && resamplerInput_ == input.format() &&
        resamplerOutputRate_ == output.format().sampleRate) {
        if (const soxr_error_t error = soxr_clear(resampler_))
            return std::string(error);
    } else {
        soxr_delete(resampler_);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler_ = soxr_create(input.format().sampleRate, output.format().sampleRate, channels,
                                 &error, &io, &quality, nullptr);
        // After a failed creation resampler_ goes back to null, so the next call builds a new
        // resampler instead of clearing a broken one.
        if (error) {
            soxr_delete(resampler_);
            resampler_ = nullptr;
            return std::string(error);
        }
        // The key is recorded only after a successful creation, so a later match always refers to
        // a working resampler.
        resamplerInput_ = input.format();
        resamplerOutputRate_ = output.format().sampleRate;
    }

    // The io spec is split, meaning one array per channel, which matches AudioBuffer's per-channel
    // layout.
    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        in[c] = input.channel(c);
        out[c] = output.channel(c);
    }
    std::size_t used = 0;
    std::size_t produced = 0;
    // Hands over all the input at once; soxr stops early if the output capacity fills.
    if (const soxr_error_t error = soxr_process(resampler_, in.data(), input.frameLength(), &used,
                                                out.data(), output.frameCapacity(), &produced))
        return std::string(error);
    // End of input: take what the filter still holds, up to the capacity.
    while (produced < output.frameCapacity()) {
        // Each pass points every channel's output past the frames already produced.
        for (std::uint32_t c = 0; c < channels; ++c)
            out[c] = output.channel(c) + produced;
        std::size_t more = 0;
        // A null input tells soxr the input has ended, so it flushes what its filter still holds.
        if (const soxr_error_t error = soxr_process(resampler_, nullptr, 0, nullptr, out.data(),
                                                    output.frameCapacity() - produced, &more))
            return std::string(error);
        // Nothing more produced means the filter is drained, even though the capacity is not full.
        if (more == 0)
            break;
        produced += more;
    }
    output.setFrameLength(static_cast<std::uint32_t>(produced));
    return std::nullopt;
}

} // namespace tavik
