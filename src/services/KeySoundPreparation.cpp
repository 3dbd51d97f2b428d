// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeySoundPreparation.h"

#include "models/SoundPackError.h"
#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <set>
#include <vector>

namespace tavik {
namespace {

// One channel's filter state; every value starts at 0.
struct FilterState {
    float hp = 0;    // high-pass output
    float xPrev = 0; // previous input sample
    float y = 0;     // previous output sample

    float process(float x) {
        // 1.15 - 1 in float is 0.14999998, not the float nearest 0.15; kept as it sounds.
        constexpr float clarity = 1.15f - 1.0f;
        hp = 0.98f * (hp + x - xPrev); // DC removal and low-end noise
        float compressed = hp;
        if (std::fabs(hp) > 0.5f) // above 0.5 the slope is one third
            compressed = std::copysign((std::fabs(hp) - 0.5f) / 3.0f + 0.5f, hp);
        compressed *= 1.1f;                                 // make-up gain
        y = compressed + clarity * (compressed - 0.3f * y); // clarity
        xPrev = x;
        return y;
    }
};

// Filters `first`, and `second` when given, in place.
void filterChannels(float* first, float* second, std::uint32_t frames) {
    FilterState a, b;
    if (!second) {
        for (std::uint32_t i = 0; i < frames; ++i)
            first[i] = a.process(first[i]);
        return;
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        first[i] = a.process(first[i]);
        second[i] = b.process(second[i]);
    }
}

// False, with a log line, when the file can give no key sound at all.
bool isUsableFile(const std::string& name, const AudioFile& file) {
    if (file.length() == 0) {
        logLine("⚠️ Audio file " + logText(name) + " holds no audio; its keys have no sound");
        return false;
    }
    const double rate = file.processingFormat().sampleRate;
    if (rate < KeySoundPreparation::minSampleRate) {
        logLine("⚠️ Audio file " + logText(name) + " skipped: " + logNumber(rate) +
                " Hz is below the " + logNumber(KeySoundPreparation::minSampleRate) +
                " Hz a key sound needs");
        return false;
    }
    return true;
}

} // namespace

bool PreparationBudget::admitsKeyLength(const std::string& key, std::int64_t frames,
                                        double sampleRate) const {
    if (static_cast<double>(frames) <= bounds_.maxKeySeconds * sampleRate)
        return true;
    logLine("⚠️ Key sound " + logText(key) + " skipped: longer than " +
            logNumber(bounds_.maxKeySeconds) + " s (" + std::to_string(frames) + " frames at " +
            logNumber(sampleRate) + " Hz)");
    return false;
}

void PreparationBudget::requireRoom(double frames, const AudioFormat& format) const {
    const double bytes = frames * format.channelCount * sizeof(float);
    if (static_cast<double>(keptBytes_) + bytes <= static_cast<double>(bounds_.maxPackBytes))
        return;
    char mebibytes[32];
    std::snprintf(mebibytes, sizeof mebibytes, "%.1f",
                  static_cast<double>(bounds_.maxPackBytes) / (1024 * 1024));
    throw SoundPackError::invalidFormat("the key sounds need more than " + std::string(mebibytes) +
                                        " MiB at the output format " + format.description() +
                                        "; the pack is not used");
}

void PreparationBudget::keep(const PcmSound& sound) {
    keptBytes_ += sound.byteSize();
}

std::optional<KeySoundPreparation::FrameRange>
KeySoundPreparation::sliceFrames(const KeyDefinition::Single& slice, double sampleRate,
                                 std::int64_t fileLength) {
    const double duration = slice.durationMs / 1000;
    if (!(duration > 0))
        return std::nullopt;
    const double start = slice.startMs / 1000 * sampleRate;
    const double count = duration * sampleRate;
    // 2^63 and 2^32 are exact doubles; comparisons with them also reject NaN.
    constexpr double int64Limit = 9223372036854775808.0;
    constexpr double uint32Limit = 4294967296.0;
    if (!(start > -int64Limit && start < int64Limit) || !(count < uint32Limit))
        return std::nullopt;
    const auto startFrame = static_cast<std::int64_t>(start);
    const auto frameCount = static_cast<std::uint32_t>(count);
    if (startFrame < 0 || frameCount == 0)
        return std::nullopt;
    if (startFrame > fileLength || frameCount > fileLength - startFrame)
        return std::nullopt;
    return FrameRange{startFrame, frameCount};
}

PreparedKeySounds KeySoundPreparation::prepare(const SoundPack& pack,
                                               const AudioFormat& outputFormat,
                                               PreparationBounds bounds) {
    PreparationBudget budget(bounds);
    return pack.config.keyDefineType == "single"
               ? prepareSingleFileKeySounds(pack, outputFormat, budget)
               : prepareMultiFileKeySounds(pack, outputFormat, budget);
}

PreparedKeySounds KeySoundPreparation::prepareSingleFileKeySounds(const SoundPack& pack,
                                                                  const AudioFormat& outputFormat,
                                                                  PreparationBudget& budget) {
    if (!pack.audioFileURL)
        throw SoundPackError::audioFileNotFound("No audio file in sound pack");
    AudioFile file(*pack.audioFileURL);
    const double rate = file.processingFormat().sampleRate;
    const std::int64_t length = file.length();
    if (rate < minSampleRate)
        throw AudioFileError("The file \"" + pack.audioFileURL->filename().string() + "\" has " +
                             logNumber(rate) + " Hz, below the " + logNumber(minSampleRate) +
                             " Hz a key sound needs");
    logLine("🔄 Preparing single-file sound pack...");

    // Slices are read in the order of the file, so that a compressed file is decoded
    // straight through rather than sought anew for every key.
    std::vector<std::pair<const std::string*, FrameRange>> slices;
    for (const auto& [key, definition] : pack.config.definitions) {
        if (const auto* slice = definition.asSingle()) {
            if (const auto range = sliceFrames(*slice, rate, length))
                slices.emplace_back(&key, *range);
        }
    }
    std::ranges::stable_sort(slices, {}, [](const auto& slice) { return slice.second.start; });

    PreparedKeySounds sounds;
    AudioConverter converter;
    for (const auto& [keyPointer, range] : slices) {
        const std::string& key = *keyPointer;
        if (!budget.admitsKeyLength(key, range.count, rate))
            continue;
        budget.requireRoom(range.count, file.processingFormat());
        auto buffer = createBuffer(file, range.start, range.count);
        if (!buffer || !withinSampleBound(key, *buffer))
            continue;
        if (auto sound = finishKey(std::move(*buffer), outputFormat,
                                   pack.config.options.recommendedVolume, converter, budget))
            sounds.emplace(key, std::move(*sound));
    }
    printPreparedSummary(sounds, outputFormat);
    return sounds;
}

PreparedKeySounds KeySoundPreparation::prepareMultiFileKeySounds(const SoundPack& pack,
                                                                 const AudioFormat& outputFormat,
                                                                 PreparationBudget& budget) {
    logLine("🔄 Preparing multi-file sound pack...");
    PreparedKeySounds sounds;
    std::map<std::string, PreparedKeySound> byFile;
    std::set<std::string> unusable; // logged once, not opened again
    AudioConverter converter;
    for (const auto& [key, definition] : pack.config.definitions) {
        const auto* multi = definition.asMulti();
        if (!multi)
            continue;
        if (const auto cached = byFile.find(multi->filename); cached != byFile.end()) {
            sounds.emplace(key, cached->second);
            continue;
        }
        const auto path = pack.audioFilesMap.find(multi->filename);
        if (path == pack.audioFilesMap.end() || unusable.contains(multi->filename))
            continue;
        AudioFile file(path->second);
        if (!isUsableFile(multi->filename, file)) {
            unusable.insert(multi->filename);
            continue;
        }
        if (file.length() > std::numeric_limits<std::uint32_t>::max() ||
            !budget.admitsKeyLength(key, file.length(), file.processingFormat().sampleRate))
            continue;
        budget.requireRoom(static_cast<double>(file.length()), file.processingFormat());
        auto buffer = createBuffer(file, 0, static_cast<std::uint32_t>(file.length()));
        if (!buffer)
            continue;
        if (!withinSampleBound(key, *buffer)) {
            unusable.insert(multi->filename);
            continue;
        }
        // A file without a sound is not cached: every key naming it is dropped again.
        if (auto sound = finishKey(std::move(*buffer), outputFormat,
                                   pack.config.options.recommendedVolume, converter, budget)) {
            byFile.emplace(multi->filename, *sound);
            sounds.emplace(key, std::move(*sound));
        }
    }
    printPreparedSummary(sounds, outputFormat);
    return sounds;
}

std::optional<PreparedKeySound> KeySoundPreparation::finishKey(AudioBuffer source,
                                                               const AudioFormat& outputFormat,
                                                               double recommendedVolume,
                                                               AudioConverter& converter,
                                                               PreparationBudget& budget) {
    budget.requireRoom(
        std::trunc(source.frameLength() * outputFormat.sampleRate / source.format().sampleRate),
        outputFormat);
    auto converted = convertBufferIfNeeded(std::move(source), outputFormat, converter);
    if (!converted)
        return std::nullopt;
    applyAudioProcessing(*converted);
    auto trimmed = trimLeadingSilence(std::move(*converted));
    if (!trimmed)
        return std::nullopt;
    const auto gain = preparedGain(analyzeBufferLoudness(*trimmed), recommendedVolume);
    if (!gain)
        return std::nullopt;
    std::shared_ptr<const PcmSound> stored;
    try {
        stored = std::make_shared<const PcmSound>(*trimmed);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    budget.keep(*stored);
    return PreparedKeySound{std::move(stored), *gain};
}

std::optional<AudioBuffer> KeySoundPreparation::createBuffer(AudioFile& file,
                                                             std::int64_t startFrame,
                                                             std::uint32_t frameCount) {
    std::optional<AudioBuffer> buffer;
    try {
        buffer.emplace(file.processingFormat(), frameCount);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    try {
        file.read(startFrame, frameCount, *buffer);
    } catch (const AudioFileError& error) {
        logLine("❌ Error reading audio buffer: " + logText(error.what(), kMaxLogErrorBytes));
        return std::nullopt;
    }
    return buffer;
}

bool KeySoundPreparation::withinSampleBound(const std::string& key, const AudioBuffer& source) {
    for (std::uint32_t c = 0; c < source.channelCount(); ++c) {
        const float* samples = source.channel(c);
        for (std::uint32_t i = 0; i < source.frameLength(); ++i) {
            if (std::fabs(samples[i]) <= maxSampleMagnitude)
                continue;
            logLine("⚠️ Key sound " + logText(key) + " skipped: a sample reads " +
                    logNumber(samples[i]) + ", beyond 24 dB over full scale (" +
                    logNumber(maxSampleMagnitude) + ")");
            return false;
        }
    }
    return true;
}

std::optional<AudioBuffer>
KeySoundPreparation::convertBufferIfNeeded(AudioBuffer buffer, const AudioFormat& targetFormat) {
    AudioConverter converter;
    return convertBufferIfNeeded(std::move(buffer), targetFormat, converter);
}

std::optional<AudioBuffer>
KeySoundPreparation::convertBufferIfNeeded(AudioBuffer buffer, const AudioFormat& targetFormat,
                                           AudioConverter& converter) {
    if (buffer.format() == targetFormat)
        return buffer;
    if (!AudioConverter::canConvert(buffer.format(), targetFormat)) {
        logLine("⚠️ Failed to create audio converter");
        logLine("   Source: " + buffer.format().description());
        logLine("   Target: " + targetFormat.description());
        return std::nullopt;
    }
    const double ratio = targetFormat.sampleRate / buffer.format().sampleRate;
    const double frames = std::trunc(buffer.frameLength() * ratio);
    std::optional<AudioBuffer> output;
    try {
        if (frames < 1 || frames > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        output.emplace(targetFormat, static_cast<std::uint32_t>(frames));
    } catch (const std::bad_alloc&) {
        logLine("⚠️ Failed to create output buffer");
        return std::nullopt;
    }
    if (const auto error = converter.convert(buffer, *output)) {
        logLine("⚠️ Audio conversion error: " + logText(*error, kMaxLogErrorBytes));
        return std::nullopt;
    }
    return output;
}

void KeySoundPreparation::applyAudioProcessing(AudioBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    const std::uint32_t channels = buffer.channelCount();
    // A mono sound spread over stereo has equal channels: filter one, copy it.
    const auto sameAsFirst = [&](std::uint32_t c) {
        return c > 0 &&
               std::equal(buffer.channel(0), buffer.channel(0) + frames, buffer.channel(c));
    };
    std::vector<float*> distinct;
    std::vector<std::uint32_t> copies;
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (sameAsFirst(c))
            copies.push_back(c);
        else
            distinct.push_back(buffer.channel(c));
    }
    // Two channels per pass: their filters are independent chains the processor can
    // run side by side.
    for (std::size_t c = 0; c < distinct.size(); c += 2) {
        if (c + 1 < distinct.size())
            filterChannels(distinct[c], distinct[c + 1], frames);
        else
            filterChannels(distinct[c], nullptr, frames);
    }
    for (const std::uint32_t c : copies)
        std::copy_n(buffer.channel(0), frames, buffer.channel(c));
}

std::optional<AudioBuffer> KeySoundPreparation::trimLeadingSilence(AudioBuffer buffer) {
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return std::nullopt;
    std::optional<std::uint32_t> onset;
    for (std::uint32_t i = 0; i < frames && !onset; ++i) {
        for (std::uint32_t c = 0; c < buffer.channelCount(); ++c) {
            if (std::fabs(buffer.channel(c)[i]) >= leadingSilenceThreshold) {
                onset = i;
                break;
            }
        }
    }
    if (!onset)
        return std::nullopt;
    if (*onset <= leadingSilencePaddingFrames)
        return buffer;
    const std::uint32_t start = *onset - leadingSilencePaddingFrames;
    return copyBufferRange(buffer, start, frames - start);
}

std::optional<AudioBuffer> KeySoundPreparation::copyBufferRange(const AudioBuffer& buffer,
                                                                std::uint32_t startFrame,
                                                                std::uint32_t frameCount) {
    if (startFrame > buffer.frameLength() || frameCount > buffer.frameLength() - startFrame)
        return std::nullopt;
    std::optional<AudioBuffer> copy;
    try {
        copy.emplace(buffer.format(), frameCount);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (std::uint32_t c = 0; c < buffer.channelCount(); ++c)
        std::copy_n(buffer.channel(c) + startFrame, frameCount, copy->channel(c));
    copy->setFrameLength(frameCount);
    return copy;
}

BufferMetrics KeySoundPreparation::analyzeBufferLoudness(const AudioBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    if (buffer.channelCount() == 0 || frames == 0)
        return {};
    float peak = 0;
    double energy = 0;
    double weight = 0;
    for (std::uint32_t c = 0; c < buffer.channelCount(); ++c) {
        const float* samples = buffer.channel(c);
        float prev = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float x = samples[i];
            peak = std::max(peak, std::fabs(x));
            // Fast changes weigh up to twice as much as slow ringing.
            const float w = std::fabs(x - prev) * 0.5f + 1.0f;
            energy += static_cast<double>(x) * x * w;
            weight += w;
            prev = x;
        }
    }
    const float loudness = weight > 0 ? static_cast<float>(std::sqrt(energy / weight)) : 0.0f;
    return {loudness, peak};
}

std::optional<float> KeySoundPreparation::preparedGain(const BufferMetrics& metrics,
                                                       double recommendedVolume) {
    if (!(metrics.loudness > metricsFloor) || !(metrics.peak > metricsFloor))
        return std::nullopt;
    const float gain = std::min(peakCeiling / metrics.peak, targetKeyLoudness / metrics.loudness);
    return std::clamp(gain, minPreparedGain, maxPreparedGain) *
           static_cast<float>(recommendedVolume);
}

void KeySoundPreparation::printPreparedSummary(const PreparedKeySounds& sounds,
                                               const AudioFormat& outputFormat) {
    // The first figure is the sounds' float size in the output format, once per key; the
    // second what is held, a sound shared by several keys counted once.
    std::set<const PcmSound*> counted;
    double kilobytes = 0;
    double stored = 0;
    for (const auto& [key, sound] : sounds) {
        kilobytes += static_cast<double>(sound.buffer->frameLength()) * outputFormat.channelCount *
                     sizeof(float) / 1024;
        if (counted.insert(sound.buffer.get()).second)
            stored += static_cast<double>(sound.buffer->byteSize()) / 1024;
    }
    char size[64];
    std::snprintf(size, sizeof size, "%.1f", kilobytes);
    logLine("✅ Prepared " + std::to_string(sounds.size()) + " key sounds (" + size + " KB total)");
    std::snprintf(size, sizeof size, "%.1f", stored);
    logLine(std::string("   Held in memory: ") + size + " KB (16-bit)");
}

} // namespace tavik
