// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayedSound.h"

#include "SoundAnalysis.h"
#include "platform/AudioBuffer.h"
#include "platform/AudioFile.h"
#include "services/KeySoundPreparation.h"

#include <algorithm>
#include <map>

namespace tavik::packgen {
namespace {

const AudioFormat kStereo{kSampleRate, 2};

AudioBuffer toBuffer(const StereoSound& sound) {
    AudioBuffer buffer(kStereo, static_cast<std::uint32_t>(sound.frames()));
    buffer.setFrameLength(static_cast<std::uint32_t>(sound.frames()));
    std::copy(sound.left.begin(), sound.left.end(), buffer.channel(0));
    std::copy(sound.right.begin(), sound.right.end(), buffer.channel(1));
    return buffer;
}

std::optional<StereoSound> readOne(const std::filesystem::path& path) {
    try {
        AudioFile file(path);
        auto buffer = KeySoundPreparation::createBuffer(
            file, 0, static_cast<std::uint32_t>(std::min<std::int64_t>(file.length(), 1 << 22)));
        if (!buffer)
            return std::nullopt;
        auto converted = KeySoundPreparation::convertBufferIfNeeded(std::move(*buffer), kStereo);
        if (!converted)
            return std::nullopt;
        return toStereo(*converted);
    } catch (const AudioFileError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<StereoSound> readRecordedSound(const std::filesystem::path& path) {
    return readOne(path);
}

StereoSound toStereo(const AudioBuffer& buffer) {
    const std::uint32_t frames = buffer.frameLength();
    const float* left = buffer.channel(0);
    const float* right = buffer.channel(buffer.channelCount() > 1 ? 1 : 0);
    return {{left, left + frames}, {right, right + frames}};
}

std::optional<StereoSound> asPlayed(const StereoSound& sound, double recommendedVolume) {
    AudioBuffer buffer = toBuffer(sound);
    KeySoundPreparation::applyAudioProcessing(buffer);
    auto trimmed = KeySoundPreparation::trimLeadingSilence(std::move(buffer));
    if (!trimmed)
        return std::nullopt;
    const auto gain = KeySoundPreparation::preparedGain(
        KeySoundPreparation::analyzeBufferLoudness(*trimmed), recommendedVolume);
    if (!gain)
        return std::nullopt;
    StereoSound played = toStereo(*trimmed);
    for (auto* channel : {&played.left, &played.right}) {
        for (float& sample : *channel)
            sample *= *gain;
    }
    return played;
}

StereoSound typedOneByOne(const std::vector<StereoSound>& sounds, double strideMs) {
    const auto stride = static_cast<std::size_t>(strideMs * kSampleRate / 1000);
    StereoSound typed;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const std::size_t at = i * stride;
        const std::size_t end = std::max(typed.frames(), at + sounds[i].frames());
        typed.left.resize(end, 0.0f);
        typed.right.resize(end, 0.0f);
        for (std::size_t j = 0; j < sounds[i].frames(); ++j) {
            typed.left[at + j] += sounds[i].left[j];
            typed.right[at + j] += sounds[i].right[j];
        }
    }
    return typed;
}

double loudnessAsPlayed(const std::vector<StereoSound>& sounds, double recommendedVolume) {
    std::vector<StereoSound> played;
    for (const StereoSound& sound : sounds) {
        if (auto prepared = asPlayed(sound, recommendedVolume))
            played.push_back(std::move(*prepared));
    }
    return integratedLoudness(typedOneByOne(played));
}

std::optional<RecordedBoard> readRecordedBoard(const std::filesystem::path& folder) {
    std::error_code error;
    std::map<std::string, std::filesystem::path> presses;
    std::map<std::string, std::filesystem::path> releases;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-0.wav"))
            presses.emplace(name.substr(0, name.size() - 6), entry.path());
        else if (name.ends_with("-1.wav"))
            releases.emplace(name.substr(0, name.size() - 6), entry.path());
    }
    RecordedBoard board;
    for (const auto& [code, path] : presses) {
        if (auto sound = readRecordedSound(path))
            board.presses.push_back(std::move(*sound));
    }
    for (const auto& [code, path] : releases) {
        if (auto sound = readRecordedSound(path))
            board.releases.push_back(std::move(*sound));
    }
    if (board.presses.empty())
        return std::nullopt;
    return board;
}

} // namespace tavik::packgen
