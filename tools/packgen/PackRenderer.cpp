// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackRenderer.h"

#include "KeyVoices.h"
#include "PlayedSound.h"
#include "SoundAnalysis.h"
#include "models/KeyCodeTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tavik::packgen {
namespace {

constexpr const char* kSingleFileName = "sound.flac";
constexpr int kSamplesPerMs = kSampleRate / 1000;

// The press and the release of one key.
struct KeyStroke {
    StereoSound press;
    StereoSound release;
};

KeyStroke renderKey(const PackRecipe& recipe, std::string_view identifier) {
    const std::uint64_t seed = stableHash(identifier, stableHash(recipe.folder));
    const KeyStrike strike = strikeFor(keyKindFor(identifier), keyPlaceFor(identifier), seed);
    return {synthesizeKeySound(recipe.params, strike),
            synthesizeReleaseSound(recipe.params, strike)};
}

void normalisePeak(std::map<std::string, StereoSound>& files) {
    float peak = 0;
    for (const auto& [name, sound] : files) {
        for (const auto* channel : {&sound.left, &sound.right}) {
            for (const float sample : *channel)
                peak = std::max(peak, std::abs(sample));
        }
    }
    if (peak <= 0)
        return;
    const float gain = static_cast<float>(kPackPeak) / peak;
    for (auto& [name, sound] : files) {
        for (auto* channel : {&sound.left, &sound.right}) {
            for (float& sample : *channel)
                sample *= gain;
        }
    }
}

// The recommended volume that brings the pack's presses, as the application plays them,
// to kPackLoudnessAsPlayed; rounded, so the document reads well.
double recommendedVolumeFor(const RenderedPack& pack) {
    const double loudness = loudnessAsPlayed(boardSounds(pack).presses, 1.0);
    const double volume = std::pow(10.0, (kPackLoudnessAsPlayed - loudness) / 20);
    return std::round(volume * 1000) / 1000;
}

void append(std::vector<float>& to, const std::vector<float>& samples, std::size_t silence) {
    to.insert(to.end(), samples.begin(), samples.end());
    to.resize(to.size() + silence, 0.0f);
}

// Each key's press and release get their own slices, placed one after the other with
// silence between them. Sounds last whole milliseconds and start on whole milliseconds,
// so the slices are exact.
void layOutSingleFile(const PackRecipe& recipe, RenderedPack& pack) {
    StereoSound file;
    const auto addSlice = [&](const std::string& key, const StereoSound& sound) {
        const double startMs = static_cast<double>(file.frames() / kSamplesPerMs);
        const double durationMs = static_cast<double>(sound.frames() / kSamplesPerMs);
        pack.config.definitions.emplace(key, KeyDefinition::single(startMs, durationMs));
        append(file.left, sound.left, kSliceGapMs * kSamplesPerMs);
        append(file.right, sound.right, kSliceGapMs * kSamplesPerMs);
    };
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const std::string key(entry.identifier);
        const KeyStroke stroke = renderKey(recipe, key);
        addSlice(key, stroke.press);
        addSlice(key + kReleaseSuffix, stroke.release);
    }
    pack.config.audioFile = kSingleFileName;
    pack.audioFiles.emplace(kSingleFileName, std::move(file));
}

// Every key has a file of its own for its press and one for its release, named after it.
void layOutPerFile(const PackRecipe& recipe, RenderedPack& pack) {
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const std::string key(entry.identifier);
        KeyStroke stroke = renderKey(recipe, key);
        for (auto& [name, sound] :
             {std::pair{key, &stroke.press}, std::pair{key + kReleaseSuffix, &stroke.release}}) {
            pack.config.definitions.emplace(name, KeyDefinition::multi(name + ".flac"));
            pack.audioFiles.emplace(name + ".flac", std::move(*sound));
        }
    }
}

} // namespace

std::string packIdFor(std::string_view folder) {
    std::string id;
    for (const char c : folder) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && id.back() == '-')
        id.pop_back();
    return id;
}

RenderedPack renderPack(const PackRecipe& recipe) {
    RenderedPack pack;
    pack.config.id = packIdFor(recipe.folder);
    pack.config.name = recipe.name;
    pack.config.author = "Tavik";
    pack.config.configVersion = "1";
    pack.config.tags = recipe.tags;
    if (recipe.layout == PackLayout::SingleFile) {
        pack.config.keyDefineType = "single";
        layOutSingleFile(recipe, pack);
    } else {
        pack.config.keyDefineType = "multi";
        layOutPerFile(recipe, pack);
    }
    normalisePeak(pack.audioFiles);
    pack.config.options.recommendedVolume = recommendedVolumeFor(pack);
    return pack;
}

} // namespace tavik::packgen
