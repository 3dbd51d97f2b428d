// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"
#include "platform/SpscQueue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavik {

// A fixed set of player voices mixed into one interleaved float stream, shared by the
// audio backends.
//
// Two sides. The control side (attachVoice, the voice commands, releaseFinishedBuffers)
// may be called from any thread; its calls are serialised by a mutex that the audio side
// never takes. The audio side (render) runs on one thread at a time and never locks,
// allocates or frees: commands reach it through a lock-free queue, and a buffer it no
// longer needs travels back through a second queue, so the last reference to a sound is
// always dropped on the control side.
class VoiceMixer {
public:
    static constexpr int maxVoices = 16;
    // Frames over which a cut-off sound fades out instead of stopping with a click.
    static constexpr std::uint32_t cutFadeFrames = 64;
    // The mix is linear up to this level and approaches 1.0 smoothly above it.
    static constexpr float limiterKnee = 0.8f;

    VoiceMixer() = default;
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Control side.

    // Returns the new voice's index, or -1 when all voices are taken.
    int attachVoice();
    int voiceCount() const;
    // Silences the voice at once and forgets the buffer it held.
    void stopVoice(int voice);
    void setVoiceVolume(int voice, float volume);
    // The voice plays this buffer once, from its start, as soon as it plays; a buffer it
    // held before is dropped. The buffer must be in the rendered format.
    void scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer);
    // The rate the voice reads its scheduled sound at, 1.0 being as recorded; scheduling a
    // buffer sets it back to 1.0. Other rates read between samples (linear interpolation),
    // which moves pitch and length together and adds no delay.
    void setVoicePlaybackRate(int voice, float rate);
    void playVoice(int voice);
    // True from playVoice until stopVoice, like a player that keeps running after its
    // buffer has ended.
    bool isVoicePlaying(int voice) const;
    // Commands not yet taken by the audio side.
    std::size_t pendingCommands() const { return commands_.size(); }
    static constexpr std::size_t commandCapacity() { return CommandQueue::capacity(); }
    // Drops the buffers that the audio side has finished with. Every command does this
    // first; call it when no command follows for a while.
    void releaseFinishedBuffers();

    // Forgets every pending command and every sounding buffer. Only while nothing renders
    // (the stream is gone); never on the audio thread.
    void reset();

    // Audio side.

    // Applies the pending commands and writes `frames` frames of the soft-limited mix.
    void render(float* interleaved, std::uint32_t frames, std::uint32_t channels);

    // Nothing sounds and no command waits: from here on render() writes silence until the
    // next command.
    bool isQuiet() const;

    // Audio side, one voice at a time, for outputs that give every voice a stream of its
    // own and let the server mix them.

    // Applies the pending commands.
    void applyCommands();
    // Frames of the voice's sound not yet rendered; 0 unless it plays.
    std::uint32_t framesToRender(int voice) const;
    // True while the voice has rendered nothing of its current sound yet.
    bool startsSound(int voice) const;
    // Writes the next `frames` frames of that voice alone, at its volume, soft-limited.
    void renderVoice(int voice, float* interleaved, std::uint32_t frames, std::uint32_t channels);
    // Adds the next `frames` frames of that voice, at its volume, to a mix that is
    // soft-limited later (limitInto).
    void addVoice(int voice, float* interleaved, std::uint32_t frames, std::uint32_t channels);
    // Writes `count` samples of a mix soft-limited to `out` (which may be `mix`).
    static void limitInto(const float* mix, float* out, std::uint32_t count);

    // What a voice holds, as the audio side sees it. Only on the rendering thread.
    struct VoiceState {
        const AudioBuffer* buffer = nullptr;
        std::uint32_t position = 0;
        float volume = 0;
        bool playing = false;
        float rate = 1.0f;
    };
    VoiceState voiceState(int voice) const;

private:
    using BufferRef = std::shared_ptr<const AudioBuffer>;

    struct Command {
        enum class Type : std::uint8_t { stop, volume, schedule, play, rate } type = Type::stop;
        int voice = 0;
        float volume = 0; // or the rate

        BufferRef buffer;
    };

    struct Voice {
        BufferRef sound;
        std::uint32_t position = 0;
        bool playing = false;
        float volume = 1.0f;
        float targetVolume = 1.0f;
        // Read rate and the fraction of a frame beyond `position` (0 at rate 1).
        float rate = 1.0f;
        double fraction = 0;
        // The end of a sound that was cut off, fading out.
        BufferRef tail;
        std::uint32_t tailPosition = 0;
        std::uint32_t tailRemaining = 0;
        float tailVolume = 0;
    };

    void push(Command command);
    void apply(Command& command);
    void giveBack(BufferRef& buffer);
    void mixVoice(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels);
    void mixVoiceAtRate(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels);
    void mixTail(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels);

    // Control side state, under controlMutex_.
    mutable std::mutex controlMutex_;
    int voiceCount_ = 0;
    std::array<bool, maxVoices> playing_{};

    // Audio side state.
    std::array<Voice, maxVoices> voices_{};

    // Each command hands back at most one buffer and each voice holds at most two, so
    // the way back can never fill up while the control side drains it before each push.
    using CommandQueue = SpscQueue<Command, 256>;
    CommandQueue commands_;
    SpscQueue<BufferRef, 1024> finished_;
};

} // namespace tavik
