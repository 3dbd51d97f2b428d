// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VoiceMixer.h"

#include "platform/ChannelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

} // namespace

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

void VoiceMixer::scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) {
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

void VoiceMixer::releaseFinishedBuffers() {
    std::lock_guard lock(controlMutex_);
    BufferRef buffer;
    while (finished_.tryPop(buffer))
        buffer.reset();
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
}

void VoiceMixer::apply(Command& command) {
    Voice& voice = voices_[command.voice];
    switch (command.type) {
    case Command::Type::stop:
        if (voice.playing && voice.sound && voice.position > 0 &&
            voice.position < voice.sound->frameLength()) {
            giveBack(voice.tail);
            voice.tail = std::move(voice.sound);
            voice.tailPosition = voice.position;
            voice.tailRemaining = cutFadeFrames;
            voice.tailVolume = voice.volume;
        }
        // A cut sound fades out over a few frames at the recorded rate.
        giveBack(voice.sound);
        voice.playing = false;
        voice.position = 0;
        voice.rate = 1.0f;
        voice.fraction = 0;
        break;
    case Command::Type::volume:
        voice.targetVolume = command.volume;
        if (!voice.playing || voice.position == 0)
            voice.volume = command.volume;
        break;
    case Command::Type::schedule:
        giveBack(voice.sound);
        voice.sound = std::move(command.buffer);
        voice.position = 0;
        voice.rate = 1.0f;
        voice.fraction = 0;
        break;
    case Command::Type::rate:
        voice.rate = command.volume;
        break;
    case Command::Type::play:
        voice.playing = true;
        if (voice.position == 0)
            voice.volume = voice.targetVolume;
        break;
    }
    giveBack(command.buffer);
}

void VoiceMixer::applyCommands() {
    Command command;
    while (commands_.tryPop(command))
        apply(command);
}

void VoiceMixer::render(float* interleaved, std::uint32_t frames, std::uint32_t channels) {
    applyCommands();
    std::memset(interleaved, 0, sizeof(float) * frames * channels);
    for (auto& voice : voices_) {
        if (voice.tail)
            mixTail(voice, interleaved, frames, channels);
        if (voice.playing && voice.sound)
            mixVoice(voice, interleaved, frames, channels);
    }
    limitInto(interleaved, interleaved, frames * channels);
}

std::uint32_t VoiceMixer::framesToRender(int voice) const {
    if (voice < 0 || voice >= maxVoices)
        return 0;
    const Voice& v = voices_[voice];
    if (!v.playing || !v.sound)
        return 0;
    const std::uint32_t left = v.sound->frameLength() - v.position;
    if (v.rate == 1.0f)
        return left;
    return static_cast<std::uint32_t>(std::ceil((left - v.fraction) / v.rate));
}

bool VoiceMixer::startsSound(int voice) const {
    return framesToRender(voice) > 0 && voices_[voice].position == 0 &&
           voices_[voice].fraction == 0;
}

void VoiceMixer::renderVoice(int voice, float* interleaved, std::uint32_t frames,
                             std::uint32_t channels) {
    std::memset(interleaved, 0, sizeof(float) * frames * channels);
    addVoice(voice, interleaved, frames, channels);
    limitInto(interleaved, interleaved, frames * channels);
}

void VoiceMixer::addVoice(int voice, float* interleaved, std::uint32_t frames,
                          std::uint32_t channels) {
    Voice& v = voices_[voice];
    // The output takes over where the voice's last sound was cut (its stream, or the
    // mix that already holds that sound), so no tail is mixed.
    giveBack(v.tail);
    if (v.playing && v.sound)
        mixVoice(v, interleaved, frames, channels);
}

void VoiceMixer::limitInto(const float* mix, float* out, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = softLimit(mix[i]);
}

void VoiceMixer::mixVoice(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels) {
    if (voice.rate != 1.0f) {
        mixVoiceAtRate(voice, out, frames, channels);
        return;
    }
    const AudioBuffer& sound = *voice.sound;
    const std::uint32_t count = std::min(frames, sound.frameLength() - voice.position);
    const std::uint32_t sourceChannels = sound.channelCount();
    // A volume change glides over the block instead of jumping.
    const float step = count ? (voice.targetVolume - voice.volume) / static_cast<float>(count) : 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto from = sourceChannelFor(c, sourceChannels);
        if (!from)
            continue;
        const float* source = sound.channel(*from) + voice.position;
        float volume = voice.volume;
        for (std::uint32_t f = 0; f < count; ++f) {
            volume += step;
            out[f * channels + c] += source[f] * volume;
        }
    }
    voice.volume = voice.targetVolume;
    voice.position += count;
    if (voice.position >= sound.frameLength())
        giveBack(voice.sound); // ended; the voice itself keeps playing, as a player does
}

void VoiceMixer::mixVoiceAtRate(Voice& voice, float* out, std::uint32_t frames,
                                std::uint32_t channels) {
    const AudioBuffer& sound = *voice.sound;
    const std::uint32_t length = sound.frameLength();
    const double start = voice.position + voice.fraction;
    const double rate = voice.rate;
    // Output frames until the read position passes the last frame of the sound.
    const auto count = static_cast<std::uint32_t>(
        std::min<double>(frames, std::max(0.0, std::ceil((length - start) / rate))));
    const std::uint32_t sourceChannels = sound.channelCount();
    const float step = count ? (voice.targetVolume - voice.volume) / static_cast<float>(count) : 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto from = sourceChannelFor(c, sourceChannels);
        if (!from)
            continue;
        const float* source = sound.channel(*from);
        float volume = voice.volume;
        for (std::uint32_t f = 0; f < count; ++f) {
            volume += step;
            // Each frame's position is computed, not summed, so channels and blocks agree.
            const double at = start + f * rate;
            const auto index = static_cast<std::uint32_t>(at);
            if (index >= length)
                break;
            const float a = source[index];
            const float b = index + 1 < length ? source[index + 1] : 0.0f;
            const auto weight = static_cast<float>(at - index);
            out[f * channels + c] += (a + (b - a) * weight) * volume;
        }
    }
    voice.volume = voice.targetVolume;
    const double end = start + count * rate;
    if (end >= length) {
        voice.position = length;
        voice.fraction = 0;
        giveBack(voice.sound);
        return;
    }
    voice.position = static_cast<std::uint32_t>(end);
    voice.fraction = end - voice.position;
}

void VoiceMixer::mixTail(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels) {
    const AudioBuffer& sound = *voice.tail;
    const std::uint32_t count =
        std::min({frames, voice.tailRemaining, sound.frameLength() - voice.tailPosition});
    const std::uint32_t sourceChannels = sound.channelCount();
    const float step = voice.tailVolume / static_cast<float>(cutFadeFrames);
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto from = sourceChannelFor(c, sourceChannels);
        if (!from)
            continue;
        const float* source = sound.channel(*from) + voice.tailPosition;
        float volume = voice.tailVolume;
        for (std::uint32_t f = 0; f < count; ++f) {
            volume -= step;
            out[f * channels + c] += source[f] * std::max(volume, 0.0f);
        }
    }
    voice.tailVolume = std::max(voice.tailVolume - step * static_cast<float>(count), 0.0f);
    voice.tailPosition += count;
    voice.tailRemaining -= count;
    if (voice.tailRemaining == 0 || voice.tailPosition >= sound.frameLength())
        giveBack(voice.tail);
}

bool VoiceMixer::isQuiet() const {
    return commands_.size() == 0 &&
           std::none_of(voices_.begin(), voices_.end(), [](const Voice& voice) {
               return voice.tail || (voice.playing && voice.sound);
           });
}

VoiceMixer::VoiceState VoiceMixer::voiceState(int voice) const {
    if (voice < 0 || voice >= maxVoices)
        return {};
    const Voice& v = voices_[voice];
    return {v.sound.get(), v.position, v.targetVolume, v.playing, v.rate};
}

} // namespace tavik
