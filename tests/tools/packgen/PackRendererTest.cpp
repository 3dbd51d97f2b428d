// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackRenderer.h"

#include "KeyVoices.h"
#include "models/KeyCodeTable.h"
#include "tools/packgen/SoundMeasures.h"

#include <gmock/gmock.h>
#include <map>
#include <set>

namespace tavik::packgen {
namespace {

using test::bandEnergyFraction;
using test::keySound;
using test::kOnsetThreshold;
using test::onsetMs;
using test::peakOf;
using test::spectralCentroidHz;

// Rendering all fourteen packs takes a moment; do it once.
const RenderedPack& rendered(const std::string& folder) {
    static const std::map<std::string, RenderedPack> packs = [] {
        std::map<std::string, RenderedPack> all;
        for (const PackRecipe& recipe : builtInPacks())
            all.emplace(recipe.folder, renderPack(recipe));
        return all;
    }();
    return packs.at(folder);
}

std::vector<std::string> regularKeys() {
    std::vector<std::string> keys;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        if (keyKindFor(entry.identifier) == KeyKind::Regular)
            keys.emplace_back(entry.identifier);
    }
    return keys;
}

// A measure averaged over every regular key of a pack.
template <typename Measure> double packAverage(const std::string& folder, Measure measure) {
    const auto keys = regularKeys();
    double sum = 0;
    for (const auto& key : keys)
        sum += measure(keySound(rendered(folder), key));
    return sum / static_cast<double>(keys.size());
}

double highBandFraction(const std::vector<float>& sound) {
    return bandEnergyFraction(sound, 2000, 24000);
}

// The spring's ping once the impact has died away.
double lateRingFraction(const std::vector<float>& sound) {
    const std::vector<float> tail(sound.begin() + kSampleRate * 40 / 1000, sound.end());
    return bandEnergyFraction(tail, 5500, 8000);
}

TEST(PackRendererTest, EveryPackDefinesEveryKey) {
    std::set<std::string> identifiers;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries())
        identifiers.emplace(entry.identifier);
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = rendered(recipe.folder);
        std::set<std::string> defined;
        for (const auto& [key, definition] : pack.config.definitions)
            defined.insert(key);
        EXPECT_EQ(defined, identifiers) << recipe.folder;
        EXPECT_EQ(pack.config.name, recipe.name);
        EXPECT_EQ(pack.config.id, packIdFor(recipe.folder));
    }
}

TEST(PackRendererTest, BothLayoutsAreUsed) {
    int perFile = 0;
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = rendered(recipe.folder);
        SCOPED_TRACE(recipe.folder);
        if (recipe.layout == PackLayout::SingleFile) {
            EXPECT_EQ(pack.config.keyDefineType, "single");
            ASSERT_EQ(pack.audioFiles.size(), 1u);
            EXPECT_EQ(pack.config.audioFile, pack.audioFiles.begin()->first);
            continue;
        }
        ++perFile;
        EXPECT_EQ(pack.config.keyDefineType, "multi");
        EXPECT_FALSE(pack.config.audioFile);
        std::set<std::string> named;
        for (const auto& [key, definition] : pack.config.definitions) {
            ASSERT_TRUE(definition.asMulti()) << key;
            named.insert(definition.asMulti()->filename);
        }
        std::set<std::string> files;
        for (const auto& [filename, samples] : pack.audioFiles)
            files.insert(filename);
        EXPECT_EQ(named, files); // every file is used, and keys share them
        EXPECT_LT(files.size(), pack.config.definitions.size());
    }
    EXPECT_GE(perFile, 4);
    EXPECT_LT(perFile, static_cast<int>(builtInPacks().size()));
}

TEST(PackRendererTest, SlicesStartOnTheirSoundAndNeverOverlap) {
    for (const PackRecipe& recipe : builtInPacks()) {
        if (recipe.layout != PackLayout::SingleFile)
            continue;
        const RenderedPack& pack = rendered(recipe.folder);
        const std::vector<float>& file = pack.audioFiles.begin()->second;
        std::vector<std::pair<double, double>> slices;
        for (const auto& [key, definition] : pack.config.definitions)
            slices.emplace_back(definition.asSingle()->startMs, definition.asSingle()->durationMs);
        std::sort(slices.begin(), slices.end());
        for (std::size_t i = 0; i < slices.size(); ++i) {
            const auto [start, duration] = slices[i];
            SCOPED_TRACE(recipe.folder + " slice at " + std::to_string(start));
            EXPECT_EQ(start, std::floor(start));
            EXPECT_LE((start + duration) * kSampleRate / 1000, file.size());
            if (i + 1 < slices.size()) {
                EXPECT_LE(start + duration + kSliceGapMs, slices[i + 1].first);
            }
            // The millisecond before a slice is silence, so its sound cannot bleed in.
            const auto first = static_cast<std::size_t>(start * kSampleRate / 1000);
            for (std::size_t j = first >= 48 ? first - 48 : 0; j < first; ++j)
                ASSERT_LT(std::abs(file[j]), kOnsetThreshold);
        }
    }
}

TEST(PackRendererTest, EveryKeySoundsPromptlyCleanlyAndBriefly) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = rendered(recipe.folder);
        float loudest = 0;
        for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
            const auto sound = keySound(pack, std::string(entry.identifier));
            const double length = static_cast<double>(sound.size()) * 1000 / kSampleRate;
            SCOPED_TRACE(recipe.folder + " key " + std::string(entry.identifier));
            EXPECT_GE(onsetMs(sound), 0);
            EXPECT_LE(onsetMs(sound), 2);
            EXPECT_GE(length, 60);
            EXPECT_LE(length, 250);
            EXPECT_LE(peakOf(sound), kPackPeak + 1e-6);
            EXPECT_LT(std::abs(sound.back()), kOnsetThreshold);
            loudest = std::max(loudest, peakOf(sound));
        }
        EXPECT_NEAR(loudest, kPackPeak, 1e-6) << recipe.folder;
    }
}

TEST(PackRendererTest, ClickySwitchesAreBrighterThanLinearOnes) {
    for (const std::string clicky : {"CherryMX-blue-pbt", "Razer Blackwidow Elite"}) {
        for (const PackRecipe& recipe : builtInPacks()) {
            const auto& tags = recipe.tags;
            if (std::find(tags.begin(), tags.end(), "linear") == tags.end())
                continue;
            EXPECT_GT(packAverage(clicky, highBandFraction),
                      packAverage(recipe.folder, highBandFraction))
                << clicky << " vs " << recipe.folder;
        }
    }
}

TEST(PackRendererTest, FamiliesDifferInDepth) {
    struct Case {
        std::string deeper;
        std::string brighter;
    };
    const Case cases[] = {
        {"CherryMX-black-pbt", "CherryMX-red-pbt"},
        {"Gateron Black Ink - Revolt", "Gateron Reds - Revolt"},
        {"NovelKeys-cream", "CherryMX-red-pbt"},
        {"Everglide-oreo", "CherryMX-red-pbt"},
        {"Banana Split stock", "Apex-Pro-TKL"},
        {"CherryMX-brown-pbt", "Everglide-crystal-purple"},
    };
    for (const auto& [deeper, brighter] : cases) {
        EXPECT_LT(packAverage(deeper, spectralCentroidHz),
                  packAverage(brighter, spectralCentroidHz))
            << deeper << " vs " << brighter;
    }
}

TEST(PackRendererTest, LubingSilencesTheSpring) {
    EXPECT_LT(packAverage("Banana Split lubed", lateRingFraction),
              0.5 * packAverage("Banana Split stock", lateRingFraction));
}

TEST(PackRendererTest, PackIdsAreLowerCaseWords) {
    EXPECT_EQ(packIdFor("Gateron Black Ink - Revolt"), "gateron-black-ink-revolt");
    EXPECT_EQ(packIdFor("CherryMX-blue-pbt"), "cherrymx-blue-pbt");
    EXPECT_EQ(packIdFor(" -Odd--Name- "), "odd-name");
}

} // namespace
} // namespace tavik::packgen
