// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PcmSound.h"
#include "platform/SpscQueue.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace tavik {

// A fixed set of player voices mixed into one interleaved, soft-limited float stream,
// shared by the audio backends.
//
// The mix is a function of the output's frame number: every sound sits at the frame
// where it starts, a cut fades from the frame where it happened, a volume change glides
// from the frame where it came. Rendering frames [from, from + n) therefore gives the
// same samples in any block size and any number of times, so an output can render ahead
// and later render again from a frame it has not yet played, with a new sound added, and
// what was already playing continues sample for sample.
//
// Two sides. The control side (attachVoice and the voice commands) may be called from
// any thread; its calls are serialised by a mutex that the audio side never takes. The
// audio side (applyCommands, render, forgetBefore) runs on one thread at a time and never
// locks, allocates or frees: commands reach it through a lock-free queue, and a buffer it
// no longer needs travels back through a second queue, so the last reference to a sound
// is always dropped on the control side.
class VoiceMixer {
public:
    static constexpr int maxVoices = 16;
    // Frames over which a cut-off sound fades out instead of stopping with a click.
    static constexpr std::uint32_t cutFadeFrames = 64;
    // Frames over which a sounding voice glides to a new volume.
    static constexpr std::uint32_t volumeGlideFrames = 256;
    // The mix is linear up to this level and approaches 1.0 smoothly above it.
    static constexpr float limiterKnee = 0.8f;
    static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

    VoiceMixer() = default;
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Control side.

    // Returns the new voice's index, or -1 when all voices are taken.
    int attachVoice();
    int voiceCount() const;
    // Cuts the voice's sound off (with a short fade) and forgets the buffer it held.
    void stopVoice(int voice);
    void setVoiceVolume(int voice, float volume);
    // The voice plays this sound once, from its start, as soon as it plays; a sound it
    // held before is cut off. The sound must be at the rendered rate, with the rendered
    // channels or one channel (played on the front left and right).
    void scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer);
    // The rate the voice reads its scheduled sound at, 1.0 being as recorded; scheduling a
    // buffer sets it back to 1.0. Other rates read between samples (linear interpolation),
    // which moves pitch and length together and adds no delay. A sound keeps the rate it
    // started with: a rate that arrives after its first frame waits for the next sound.
    void setVoicePlaybackRate(int voice, float rate);
    void playVoice(int voice);
    // True from playVoice until stopVoice, like a player that keeps running after its
    // buffer has ended.
    bool isVoicePlaying(int voice) const;
    // Commands not yet taken by the audio side.
    std::size_t pendingCommands() const { return commands_.size(); }
    static constexpr std::size_t commandCapacity() { return CommandQueue::capacity(); }

    // Forgets every pending command and every sound. Only while the audio side cannot
    // run; never on the audio thread.
    void reset();

    // Audio side.

    // Applies the pending commands as of output frame `at`: sounds that start, start
    // there; cuts and volume changes take effect there. `at` never decreases from one
    // call to the next, and nothing before it is rendered again afterwards.
    void applyCommands(std::uint64_t at);
    // Writes frames [from, from + frames) of the soft-limited mix.
    void render(float* interleaved, std::uint64_t from, std::uint32_t frames,
                std::uint32_t channels);
    // The frame from which on the mix is silent for good (until the next command).
    std::uint64_t soundingUntil() const;
    // Hands back the buffers of sounds that end before `frame`, which is never rendered
    // again before.
    void forgetBefore(std::uint64_t frame);
    // Cuts off everything sounding at once, without a fade: for sounds that would come
    // too late to be worth hearing.
    void silence();

    // What a voice holds, as the audio side sees it at output frame `frame`. Only on the
    // rendering thread.
    struct VoiceState {
        const PcmSound* buffer = nullptr;
        std::uint32_t position = 0;
        float volume = 0;
        bool playing = false;
        float rate = 1.0f;
    };
    VoiceState voiceState(int voice, std::uint64_t frame) const;

private:
    using BufferRef = std::shared_ptr<const PcmSound>;

    struct Command {
        enum class Type : std::uint8_t { stop, volume, schedule, play, rate } type = Type::stop;
        int voice = 0;
        float volume = 0; // or the rate

        BufferRef buffer;
    };

    // A volume that glides from `from` to `to` over volumeGlideFrames from frame `start`.
    struct Glide {
        float from = 1.0f;
        float to = 1.0f;
        std::uint64_t start = 0;
        float at(std::uint64_t frame) const;
    };

    // One sound placed on the output's frames.
    struct Sound {
        BufferRef buffer;
        std::uint64_t start = never; // never: scheduled, not started
        std::uint64_t cut = never;   // where its fade-out begins
        Glide volume;
        // The rate it reads its buffer at; frame f of the output reads the buffer at
        // (f - start) * rate.
        float rate = 1.0f;
        bool started() const { return buffer && start != never; }
        // Output frames from its start to its last sample.
        std::uint64_t length() const;
        // The frame after its last audible one.
        std::uint64_t end() const;
    };

    struct Voice {
        Sound sound; // scheduled or sounding
        Sound tail;  // cut off, fading out
        bool playing = false;
        float targetVolume = 1.0f;
    };

    void push(Command command);
    void apply(Command& command, std::uint64_t at);
    void cut(Voice& voice, std::uint64_t at);
    void giveBack(BufferRef& buffer);
    static void mix(const Sound& sound, float* out, std::uint64_t from, std::uint32_t frames,
                    std::uint32_t channels);
    static void mixAtRate(const Sound& sound, float* out, std::uint64_t from, std::uint32_t frames,
                          std::uint32_t channels);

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
