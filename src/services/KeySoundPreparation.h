// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"
#include "platform/AudioBuffer.h"
#include "platform/PcmSound.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavik {

class AudioConverter;
class AudioFile;

// One key's ready-to-play sound, in its compact stored form. The sound is never scaled by
// the gain; the gain is applied at playback as part of the voice volume. Keys of a
// per-file pack that name the same file share one sound.
struct PreparedKeySound {
    std::shared_ptr<const PcmSound> buffer;
    float outputGain = 1.0f;

    bool operator==(const PreparedKeySound&) const = default;
};

// Key identifier -> sound; looked up with a string_view on every key press.
using PreparedKeySounds = std::map<std::string, PreparedKeySound, std::less<>>;

// Weighted RMS level and largest absolute sample of a buffer, both linear.
struct BufferMetrics {
    float loudness = 0;
    float peak = 0;

    bool operator==(const BufferMetrics&) const = default;
};

// What one preparation may allocate, checked before every allocation so that no header
// can make it ask for more: a length per key, in seconds (so frames at the output rate),
// and bytes for the whole pack with every channel counted. The float buffers being
// decoded and converted must each fit in what the stored sounds kept so far left over.
struct PreparationBounds {
    double maxKeySeconds = 10;
    std::uint64_t maxPackBytes = std::uint64_t{128} * 1024 * 1024;
};

class PreparationBudget {
public:
    explicit PreparationBudget(PreparationBounds bounds) : bounds_(bounds) {}

    // False, with a log line, when a sound of `frames` frames at `sampleRate` is too long.
    bool admitsKeyLength(const std::string& key, std::int64_t frames, double sampleRate) const;
    // Throws SoundPackError when a buffer of `frames` frames in `format` would not fit.
    void requireRoom(double frames, const AudioFormat& format) const;
    // Records a prepared sound that stays for the life of the pack.
    void keep(const PcmSound& sound);

private:
    PreparationBounds bounds_;
    std::uint64_t keptBytes_ = 0;
};

// Turns a pack into per-key sounds in the output format: decode, convert, filter, trim
// leading silence, measure, choose a gain that evens out loudness between keys and store
// the result compactly (PcmSound). Runs
// on the engine's setup queue, once per pack selection, so a key press later costs only
// a lookup. Every function here is free of shared state.
class KeySoundPreparation {
public:
    static constexpr float targetKeyLoudness = 0.04f;        // about -27.96 dBFS
    static constexpr float peakCeiling = 0.92f;              // about -0.72 dBFS
    static constexpr float leadingSilenceThreshold = 0.003f; // about -50.46 dBFS
    static constexpr std::uint32_t leadingSilencePaddingFrames = 32;
    static constexpr float minPreparedGain = 0.05f;
    static constexpr float maxPreparedGain = 8.0f;
    // Quieter measurements than this mean there is nothing to play.
    static constexpr float metricsFloor = 0.0001f;
    // Audio below this rate is no key sound (a 1 Hz file of ten samples would last 10 s).
    static constexpr double minSampleRate = 8000;
    // 24 dB over full scale: a float file may be hot, but samples beyond this (or not
    // numbers at all) are a broken file that would play as full-scale noise.
    static constexpr float maxSampleMagnitude = 15.848932f;

    // The preparation that suits the pack's layout. Throws what the chosen one throws,
    // and SoundPackError when the pack needs more than the budget's bytes.
    static PreparedKeySounds prepare(const SoundPack& pack, const AudioFormat& outputFormat,
                                     PreparationBounds bounds = {});

    // Throws SoundPackError when the pack has no audio file, AudioFileError when it
    // cannot be opened or its rate is below minSampleRate.
    static PreparedKeySounds prepareSingleFileKeySounds(const SoundPack& pack,
                                                        const AudioFormat& outputFormat,
                                                        PreparationBudget& budget);
    // Throws AudioFileError at the first key whose file cannot be opened. A file without
    // frames or below minSampleRate gives its keys no sound, with one log line.
    static PreparedKeySounds prepareMultiFileKeySounds(const SoundPack& pack,
                                                       const AudioFormat& outputFormat,
                                                       PreparationBudget& budget);

    // The frames a single-file definition reads, or none when the key is skipped: no
    // duration, a negative start, an empty slice, a value that does not fit its integer
    // type, or a slice that runs past the end of the file (it is dropped, not shortened).
    struct FrameRange {
        std::int64_t start;
        std::uint32_t count;
        bool operator==(const FrameRange&) const = default;
    };
    static std::optional<FrameRange> sliceFrames(const KeyDefinition::Single& slice,
                                                 double sampleRate, std::int64_t fileLength);

    // Convert, filter, trim, measure and choose the gain; none when the key is dropped.
    static std::optional<PreparedKeySound>
    finishKey(AudioBuffer source, const AudioFormat& outputFormat, double recommendedVolume,
              AudioConverter& converter, PreparationBudget& budget);

    static std::optional<AudioBuffer> createBuffer(AudioFile& file, std::int64_t startFrame,
                                                   std::uint32_t frameCount);
    // False, with a log line, when a sample of `source` lies beyond maxSampleMagnitude
    // or is not a number.
    static bool withinSampleBound(const std::string& key, const AudioBuffer& source);
    // The buffer itself when it already has the target format, else a converted copy.
    // A preparation passes one converter for all its keys.
    static std::optional<AudioBuffer> convertBufferIfNeeded(AudioBuffer buffer,
                                                            const AudioFormat& targetFormat,
                                                            AudioConverter& converter);
    static std::optional<AudioBuffer> convertBufferIfNeeded(AudioBuffer buffer,
                                                            const AudioFormat& targetFormat);
    // DC removal, soft compression with make-up gain and a clarity lift, in place.
    static void applyAudioProcessing(AudioBuffer& buffer);
    // The buffer itself, a copy that keeps 32 frames before the onset, or none when the
    // sound never reaches the threshold.
    static std::optional<AudioBuffer> trimLeadingSilence(AudioBuffer buffer);
    static std::optional<AudioBuffer>
    copyBufferRange(const AudioBuffer& buffer, std::uint32_t startFrame, std::uint32_t frameCount);
    static BufferMetrics analyzeBufferLoudness(const AudioBuffer& buffer);
    // The key's gain, or none when the measurements are too quiet to use.
    static std::optional<float> preparedGain(const BufferMetrics& metrics,
                                             double recommendedVolume);
    static void printPreparedSummary(const PreparedKeySounds& sounds,
                                     const AudioFormat& outputFormat);
};

} // namespace tavik
