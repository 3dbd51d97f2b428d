// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavik {
namespace {

float softLimit(float x) {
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
    push({Command::Type::volume, voice, volume, nullptr});
}

void VoiceMixer::scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) {
    std::lock_guard lock(controlMutex_);
    if (voice < 0 || voice >= voiceCount_ || !buffer)
        return;
    push({Command::Type::schedule, voice, 0, std::move(buffer)});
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
        giveBack(voice.sound);
        voice.playing = false;
        voice.position = 0;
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
        break;
    case Command::Type::play:
        voice.playing = true;
        if (voice.position == 0)
            voice.volume = voice.targetVolume;
        break;
    }
    giveBack(command.buffer);
}

void VoiceMixer::render(float* interleaved, std::uint32_t frames, std::uint32_t channels) {
    Command command;
    while (commands_.tryPop(command))
        apply(command);

    std::memset(interleaved, 0, sizeof(float) * frames * channels);
    for (auto& voice : voices_) {
        if (voice.tail)
            mixTail(voice, interleaved, frames, channels);
        if (voice.playing && voice.sound)
            mixVoice(voice, interleaved, frames, channels);
    }
    const std::uint32_t samples = frames * channels;
    for (std::uint32_t i = 0; i < samples; ++i)
        interleaved[i] = softLimit(interleaved[i]);
}

void VoiceMixer::mixVoice(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels) {
    const AudioBuffer& sound = *voice.sound;
    const std::uint32_t count = std::min(frames, sound.frameLength() - voice.position);
    const std::uint32_t sourceChannels = sound.channelCount();
    // A volume change glides over the block instead of jumping.
    const float step = count ? (voice.targetVolume - voice.volume) / static_cast<float>(count) : 0;
    for (std::uint32_t c = 0; c < channels && sourceChannels > 0; ++c) {
        const float* source = sound.channel(std::min(c, sourceChannels - 1)) + voice.position;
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

void VoiceMixer::mixTail(Voice& voice, float* out, std::uint32_t frames, std::uint32_t channels) {
    const AudioBuffer& sound = *voice.tail;
    const std::uint32_t count =
        std::min({frames, voice.tailRemaining, sound.frameLength() - voice.tailPosition});
    const std::uint32_t sourceChannels = sound.channelCount();
    const float step = voice.tailVolume / static_cast<float>(cutFadeFrames);
    for (std::uint32_t c = 0; c < channels && sourceChannels > 0; ++c) {
        const float* source = sound.channel(std::min(c, sourceChannels - 1)) + voice.tailPosition;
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
    return {v.sound.get(), v.position, v.targetVolume, v.playing};
}

} // namespace tavik
