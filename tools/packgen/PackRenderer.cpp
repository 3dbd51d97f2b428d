// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackRenderer.h"

#include "KeyVoices.h"
#include "models/KeyCodeTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tavik::packgen {
namespace {

constexpr const char* kSingleFileName = "sound.flac";
constexpr int kSamplesPerMs = kSampleRate / 1000;

StereoSound renderKey(const PackRecipe& recipe, KeyKind kind, KeyPlace place,
                      std::string_view name) {
    const std::uint64_t seed = stableHash(name, stableHash(recipe.folder));
    return synthesizeKeySound(recipe.params, strikeFor(kind, place, seed));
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

void append(std::vector<float>& to, const std::vector<float>& samples, std::size_t silence) {
    to.insert(to.end(), samples.begin(), samples.end());
    to.resize(to.size() + silence, 0.0f);
}

// Each key gets its own sound, placed one after the other with silence between them.
// Sounds last whole milliseconds and start on whole milliseconds, so the slices are exact.
void layOutSingleFile(const PackRecipe& recipe, RenderedPack& pack) {
    StereoSound file;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const StereoSound sound = renderKey(recipe, keyKindFor(entry.identifier),
                                            keyPlaceFor(entry.identifier), entry.identifier);
        const double startMs = static_cast<double>(file.frames() / kSamplesPerMs);
        const double durationMs = static_cast<double>(sound.frames() / kSamplesPerMs);
        pack.config.definitions.emplace(entry.identifier,
                                        KeyDefinition::single(startMs, durationMs));
        append(file.left, sound.left, kSliceGapMs * kSamplesPerMs);
        append(file.right, sound.right, kSliceGapMs * kSamplesPerMs);
    }
    pack.config.audioFile = kSingleFileName;
    pack.audioFiles.emplace(kSingleFileName, std::move(file));
}

// Similar keys share one file, named after their shared voice.
void layOutPerFile(const PackRecipe& recipe, RenderedPack& pack) {
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        const KeyVoice voice = sharedVoiceFor(entry.identifier);
        const std::string filename = voice.name + ".flac";
        pack.config.definitions.emplace(entry.identifier, KeyDefinition::multi(filename));
        if (!pack.audioFiles.contains(filename))
            pack.audioFiles.emplace(filename,
                                    renderKey(recipe, voice.kind, voice.place, voice.name));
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
    return pack;
}

} // namespace tavik::packgen
