// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VoiceMixer.h"

#include "platform/ChannelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tavik {
namespace {

float softLimit(float x) {
    // A sample that is not a number must not reach the server, which would play it as
    // full-scale noise.
    if (!std::isfinite(x))
        return 0.0f;
    const float magnitude = std::fabs(x);
    if (magnitude <= VoiceMixer::limiterKnee)
        return x;
    // Slope 1 at the knee, approaching 1.0 and never reaching it.
    constexpr float room = 1.0f - VoiceMixer::limiterKnee;
    const float excess = (magnitude - VoiceMixer::limiterKnee) / room;
    return std::copysign(VoiceMixer::limiterKnee + room * excess / (1.0f + excess), x);
}

// The gain of a sound cut at `cut`, at an output frame: a fade fixed when the cut came.
float cutGain(std::uint64_t frame, std::uint64_t cut) {
    if (frame < cut)
        return 1.0f;
    return static_cast<float>(VoiceMixer::cutFadeFrames - 1 - (frame - cut)) /
           static_cast<float>(VoiceMixer::cutFadeFrames);
}

} // namespace

float VoiceMixer::Glide::at(std::uint64_t frame) const {
    if (frame < start)
        return from;
    // The first step comes at `start`, the last reaches `to`. Computed from the frame
    // number alone, so a frame renders the same every time.
    const std::uint64_t step = frame - start + 1;
    if (step >= volumeGlideFrames)
        return to;
    return from + (to - from) * static_cast<float>(step) / volumeGlideFrames;
}

std::uint64_t VoiceMixer::Sound::length() const {
    const std::uint32_t frames = buffer->frameLength();
    if (rate == 1.0f)
        return frames;
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(frames) / rate));
}

std::uint64_t VoiceMixer::Sound::end() const {
    if (!started())
        return 0;
    return std::min(start + length(), cut == never ? never : cut + cutFadeFrames);
}

int VoiceMixer::attachVoice() {
    std::lock_guard lock(controlMutex_);
    return voiceCount_ < maxVoices ? voiceCount_++ : -1;
}

int VoiceMixer::voiceCount() const {
    std::lock_guard lock(controlMutex_);
    return voiceCount_;
}

void VoiceMixer::stopVoice(int voice) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_)
        return;
    playing_[voice] = false;
    push({Command::Type::stop, voice, 0, nullptr});
}

void VoiceMixer::setVoiceVolume(int voice, float volume) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_)
        return;
    // A gain that overflowed (a pack's absurd volume) silences the voice rather than
    // turning the whole mix into noise.
    if (!std::isfinite(volume))
        volume = 0;
    push({Command::Type::volume, voice, volume, nullptr});
}

void VoiceMixer::scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_ || !buffer)
        return;
    push({Command::Type::schedule, voice, 0, std::move(buffer)});
}

void VoiceMixer::setVoicePlaybackRate(int voice, float rate) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_ || !std::isfinite(rate) || rate <= 0)
        return;
    push({Command::Type::rate, voice, rate, nullptr});
}

void VoiceMixer::playVoice(int voice) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_)
        return;
    playing_[voice] = true;
    push({Command::Type::play, voice, 0, nullptr});
}

bool VoiceMixer::isVoicePlaying(int voice) const {
    std::lock_guard lock(controlMutex_);
    return voice >= 0 && voice < voiceCount_ && playing_[voice];
}

void VoiceMixer::push(Command command) {
    BufferRef buffer;
    while (finished_.tryPop(buffer))
        buffer.reset();
    // A full queue means nothing has rendered for a long while (the stream is down);
    // the command is dropped and its buffer released here, on the control side.
    commands_.tryPush(std::move(command));
}

void VoiceMixer::reset() {
    std::lock_guard lock(controlMutex_);
    Command command;
    while (commands_.tryPop(command))
        command.buffer.reset();
    for (auto& voice : voices_)
        voice = Voice{};
    BufferRef buffer;
    while (finished_.tryPop(buffer))
        buffer.reset();
    playing_.fill(false);
}

void VoiceMixer::giveBack(BufferRef& buffer) {
    if (buffer)
        finished_.tryPush(std::move(buffer));
    buffer.reset(); // only empty or moved-from here: frees nothing
}

// The sound of the voice stops at `at`: what is still to play of it fades out from
// there, in steps fixed now, whatever the blocks it is rendered in.
void VoiceMixer::cut(Voice& voice, std::uint64_t at) {
    Sound& sound = voice.sound;
    if (sound.started() && at > sound.start && at < sound.end()) {
        giveBack(voice.tail.buffer);
        voice.tail = std::exchange(sound, Sound{});
        voice.tail.cut = std::min(voice.tail.cut, at);
        return;
    }
    giveBack(sound.buffer);
    sound = Sound{};
}

void VoiceMixer::apply(Command& command, std::uint64_t at) {
    Voice& voice = voices_[command.voice];
    switch (command.type) {
    case Command::Type::stop:
        cut(voice, at);
        voice.playing = false;
        break;
    case Command::Type::volume:
        voice.targetVolume = command.volume;
        if (voice.sound.started() && at > voice.sound.start)
            voice.sound.volume = {voice.sound.volume.at(at), command.volume, at};
        else
            voice.sound.volume = {command.volume, command.volume, at};
        break;
    case Command::Type::schedule:
        cut(voice, at);
        voice.sound.buffer = std::move(command.buffer);
        if (voice.playing)
            voice.sound.start = at;
        voice.sound.volume = {voice.targetVolume, voice.targetVolume, at};
        break;
    case Command::Type::rate:
        // Only before the sound's first frame, so that what already played stays placed.
        if (voice.sound.buffer && (voice.sound.start == never || at <= voice.sound.start))
            voice.sound.rate = command.volume;
        break;
    case Command::Type::play:
        voice.playing = true;
        if (voice.sound.buffer && voice.sound.start == never) {
            voice.sound.start = at;
            voice.sound.volume = {voice.targetVolume, voice.targetVolume, at};
        }
        break;
    }
    giveBack(command.buffer);
}

void VoiceMixer::applyCommands(std::uint64_t at) {
    Command command;
    while (commands_.tryPop(command))
        apply(command, at);
}

void VoiceMixer::render(float* interleaved, std::uint64_t from, std::uint32_t frames,
                        std::uint32_t channels) {
    const std::size_t count = std::size_t(frames) * channels;
    std::memset(interleaved, 0, sizeof(float) * count);
    // Always in the same order, so that a frame sums to the same value every time.
    for (const auto& voice : voices_) {
        mix(voice.tail, interleaved, from, frames, channels);
        mix(voice.sound, interleaved, from, frames, channels);
    }
    for (std::size_t i = 0; i < count; ++i)
        interleaved[i] = softLimit(interleaved[i]);
}

void VoiceMixer::mix(const Sound& sound, float* out, std::uint64_t from, std::uint32_t frames,
                     std::uint32_t channels) {
    if (!sound.started())
        return;
    const std::uint64_t first = std::max(from, sound.start);
    const std::uint64_t last = std::min(from + frames, sound.end());
    if (first >= last)
        return;
    if (sound.rate != 1.0f) {
        mixAtRate(sound, out, from, frames, channels);
        return;
    }
    const PcmSound& buffer = *sound.buffer;
    const auto count = static_cast<std::uint32_t>(last - first);
    const auto offset = static_cast<std::uint32_t>(first - from);
    const auto position = static_cast<std::uint32_t>(first - sound.start);
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto source = sourceChannelFor(c, buffer.channelCount());
        if (!source)
            continue;
        const std::int16_t* samples = buffer.channel(*source) + position;
        float* target = out + std::size_t(offset) * channels + c;
        for (std::uint32_t f = 0; f < count; ++f) {
            // The gain of a frame depends on its number alone (see Glide::at); the sound's
            // scale turns its steps into samples.
            const std::uint64_t frame = first + f;
            const float gain = sound.volume.at(frame) * cutGain(frame, sound.cut) * buffer.scale();
            target[std::size_t(f) * channels] += static_cast<float>(samples[f]) * gain;
        }
    }
}

// A sound read at another rate: output frame f reads the buffer at (f - start) * rate,
// between two samples by linear interpolation. Each position is computed from the frame
// number, never summed, so that blocks and renders agree.
void VoiceMixer::mixAtRate(const Sound& sound, float* out, std::uint64_t from, std::uint32_t frames,
                           std::uint32_t channels) {
    const std::uint64_t first = std::max(from, sound.start);
    const std::uint64_t last = std::min(from + frames, sound.end());
    const PcmSound& buffer = *sound.buffer;
    const std::uint32_t length = buffer.frameLength();
    const double rate = sound.rate;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto source = sourceChannelFor(c, buffer.channelCount());
        if (!source)
            continue;
        const std::int16_t* samples = buffer.channel(*source);
        for (std::uint64_t frame = first; frame < last; ++frame) {
            const double at = static_cast<double>(frame - sound.start) * rate;
            const auto index = static_cast<std::uint32_t>(at);
            if (index >= length)
                break;
            const auto a = static_cast<float>(samples[index]);
            const float b = index + 1 < length ? static_cast<float>(samples[index + 1]) : 0.0f;
            const auto weight = static_cast<float>(at - index);
            const float gain = sound.volume.at(frame) * cutGain(frame, sound.cut) * buffer.scale();
            out[std::size_t(frame - from) * channels + c] += (a + (b - a) * weight) * gain;
        }
    }
}

std::uint64_t VoiceMixer::soundingUntil() const {
    std::uint64_t until = 0;
    for (const auto& voice : voices_)
        until = std::max({until, voice.tail.end(), voice.sound.end()});
    return until;
}

void VoiceMixer::forgetBefore(std::uint64_t frame) {
    for (auto& voice : voices_) {
        if (voice.tail.buffer && voice.tail.end() <= frame) {
            giveBack(voice.tail.buffer);
            voice.tail = Sound{};
        }
        if (voice.sound.started() && voice.sound.end() <= frame) {
            giveBack(voice.sound.buffer);
            voice.sound.start = never;
        }
    }
}

void VoiceMixer::silence() {
    for (auto& voice : voices_) {
        giveBack(voice.tail.buffer);
        voice.tail = Sound{};
        if (voice.sound.started()) {
            giveBack(voice.sound.buffer);
            voice.sound.start = never;
        }
    }
}

VoiceMixer::VoiceState VoiceMixer::voiceState(int voice, std::uint64_t frame) const {
    if (voice < 0 || voice >= maxVoices)
        return {};
    const Voice& v = voices_[voice];
    std::uint32_t position = 0;
    if (v.sound.started() && frame > v.sound.start) {
        const double read = static_cast<double>(frame - v.sound.start) * v.sound.rate;
        position = static_cast<std::uint32_t>(
            std::min(read, static_cast<double>(v.sound.buffer->frameLength())));
    }
    return {v.sound.buffer.get(), position, v.targetVolume, v.playing, v.sound.rate};
}

} // namespace tavik
