// SPDX-License-Identifier: GPL-3.0-or-later
// The seventeen built-in packs as rendered: what a listener hears in each and between them.
#include "Analysis.h"
#include "KeyVoices.h"
#include "PackRenderer.h"
#include "models/KeyCodeTable.h"
#include "tools/packgen/RenderedPacks.h"
#include "tools/packgen/SoundMeasures.h"

#include <gmock/gmock.h>
#include <set>

namespace tavik::packgen {
namespace {

using test::levelDb;
using test::measuredPack;
using test::renderedPack;

std::vector<float> keyMono(const std::string& folder, const std::string& key) {
    return monoMix(keySound(renderedPack(folder), key));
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
        sum += measure(keyMono(folder, key));
    return sum / static_cast<double>(keys.size());
}

double highBandFraction(const std::vector<float>& sound) {
    return bandEnergyFraction(sound, 2000, 24000);
}

// The same in the first one and a half milliseconds, before a linear switch lands.
double attackHighBandFraction(const std::vector<float>& sound) {
    return highBandFraction({sound.begin(), sound.begin() + 3 * kSampleRate / 2000});
}

// The loudest of the first one and a half milliseconds against the loudest moment of all:
// near 1 where something snaps before bottom-out, small where the finger meets the cap
// softly and the stem lands later.
double earlyPeakRatio(const std::vector<float>& sound) {
    const std::vector<float> early(sound.begin(), sound.begin() + 3 * kSampleRate / 2000);
    return peakOf(early) / peakOf(sound);
}

bool hasTag(const PackRecipe& recipe, const std::string& tag) {
    return std::find(recipe.tags.begin(), recipe.tags.end(), tag) != recipe.tags.end();
}

TEST(PackRendererTest, EveryPackDefinesEveryKey) {
    std::set<std::string> identifiers;
    for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
        identifiers.emplace(entry.identifier);
        identifiers.emplace(std::string(entry.identifier) + kReleaseSuffix);
    }
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = renderedPack(recipe.folder);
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
        const RenderedPack& pack = renderedPack(recipe.folder);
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
        EXPECT_EQ(named, files); // every file is used, by one press or release each
        EXPECT_EQ(files.size(), pack.config.definitions.size());
    }
    EXPECT_GE(perFile, 4);
    EXPECT_LT(perFile, static_cast<int>(builtInPacks().size()));
}

TEST(PackRendererTest, SlicesStartOnTheirSoundAndNeverOverlap) {
    for (const PackRecipe& recipe : builtInPacks()) {
        if (recipe.layout != PackLayout::SingleFile)
            continue;
        const RenderedPack& pack = renderedPack(recipe.folder);
        const std::vector<float> file = monoMix(pack.audioFiles.begin()->second);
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

TEST(PackRendererTest, EveryKeySoundsPromptlyAndCleanly) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = renderedPack(recipe.folder);
        float loudest = 0;
        for (const auto& [key, definition] : pack.config.definitions) {
            const StereoSound sound = keySound(pack, key);
            SCOPED_TRACE(recipe.folder + " key " + key);
            for (const auto* channel : {&sound.left, &sound.right}) {
                EXPECT_GE(onsetMs(*channel), 0);
                EXPECT_LE(onsetMs(*channel), 2);
                EXPECT_LE(peakOf(*channel), kPackPeak + 1e-6);
                EXPECT_LT(std::abs(channel->back()), kOnsetThreshold);
                loudest = std::max(loudest, peakOf(*channel));
            }
        }
        EXPECT_NEAR(loudest, kPackPeak, 1e-6) << recipe.folder;
    }
}

TEST(PackRendererTest, EveryKeyHasASoundOfItsOwnAndARelease) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const PackMeasures& measures = measuredPack(recipe.folder);
        EXPECT_EQ(measures.keys, KeyCodeTable::entries().size()) << recipe.folder;
        EXPECT_EQ(measures.distinctSounds, measures.keys) << recipe.folder;
        EXPECT_EQ(measures.releases, measures.keys) << recipe.folder;
    }
}

// As a recorded release is: about as loud as the press, brighter and shorter.
TEST(PackRendererTest, ReleasesSoundAsRecordedOnesDo) {
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        const PackMeasures& measures = measuredPack(recipe.folder);
        EXPECT_NEAR(measures.releaseLevelDb, 0, 3);
        EXPECT_GT(measures.releaseCentroidRatio, 1.0);
        const RenderedPack& pack = renderedPack(recipe.folder);
        double pressLength = 0;
        double releaseLength = 0;
        for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
            const std::string key(entry.identifier);
            pressLength += static_cast<double>(keySound(pack, key).frames());
            releaseLength += static_cast<double>(releaseSound(pack, key)->frames());
        }
        EXPECT_LT(releaseLength, pressLength);
    }
}

// Through key-sound preparation's filter and per-key gain, with each pack's recommended
// volume, every pack plays at the same loudness: switching packs keeps the level.
TEST(PackRendererTest, EveryPackPlaysAtTheSameLoudness) {
    double quietest = 0;
    double loudest = -100;
    for (const PackRecipe& recipe : builtInPacks()) {
        const double loudness = measuredPack(recipe.folder).loudnessAsPlayed;
        EXPECT_NEAR(loudness, kPackLoudnessAsPlayed, 0.75) << recipe.folder;
        quietest = std::min(quietest, loudness);
        loudest = std::max(loudest, loudness);
    }
    EXPECT_LE(loudest - quietest, 1.5);
}

TEST(PackRendererTest, KeysRingAsLongAsRecordedSwitches) {
    for (const PackRecipe& recipe : builtInPacks()) {
        EXPECT_GE(measuredPack(recipe.folder).medianLengthMs, 60) << recipe.folder;
        EXPECT_LE(measuredPack(recipe.folder).medianLengthMs, 200) << recipe.folder;
    }
}

TEST(PackRendererTest, NoKeyIsADampedTone) {
    // A decaying tone puts most of its energy within 50 Hz of its frequency; a stroke
    // spreads it over the impact, the keycap, the case and the room.
    for (const PackRecipe& recipe : builtInPacks()) {
        for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
            EXPECT_LT(toneConcentration(keyMono(recipe.folder, std::string(entry.identifier))), 0.4)
                << recipe.folder << " key " << entry.identifier;
        }
    }
}

// The smallest log-spectral distance between two packs' mean spectra that tells them
// apart: a clear difference in timbre, not a nuance.
constexpr double kDistinctPacksDb = 2.0;

TEST(PackRendererTest, EveryPairOfPacksSoundsApart) {
    const auto& packs = builtInPacks();
    for (std::size_t i = 0; i < packs.size(); ++i) {
        for (std::size_t j = i + 1; j < packs.size(); ++j) {
            EXPECT_GE(logSpectralDistanceDb(measuredPack(packs[i].folder).timbre,
                                            measuredPack(packs[j].folder).timbre),
                      kDistinctPacksDb)
                << packs[i].folder << " vs " << packs[j].folder;
        }
    }
}

TEST(PackRendererTest, BothLayoutsPlaceKeysInStereo) {
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        const RenderedPack& pack = renderedPack(recipe.folder);
        const StereoSound a = keySound(pack, "30");         // A
        const StereoSound keypad = keySound(pack, "61011"); // keypad 9
        EXPECT_GT(levelDb(a.left), levelDb(a.right) + 1);
        EXPECT_GT(levelDb(keypad.right), levelDb(keypad.left) + 1);
    }
}

TEST(PackRendererTest, NoTwoKeysOfAPackSoundTheSame) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack& pack = renderedPack(recipe.folder);
        std::set<std::vector<float>> sounds;
        std::set<std::string> files;
        for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
            const KeyDefinition& definition =
                pack.config.definitions.at(std::string(entry.identifier));
            if (definition.asMulti() && !files.insert(definition.asMulti()->filename).second)
                continue; // a file shared on purpose
            EXPECT_TRUE(sounds.insert(keySound(pack, std::string(entry.identifier)).left).second)
                << recipe.folder << " key " << entry.identifier;
        }
    }
}

TEST(PackRendererTest, FamiliesAreApartFromTheFirstMilliseconds) {
    // Clicky switches snap as loud as they land; tactile ones scrape over the bump; linear
    // ones only meet the finger before they land.
    for (const PackRecipe& recipe : builtInPacks()) {
        const double ratio = packAverage(recipe.folder, earlyPeakRatio);
        switch (recipe.family) {
        case SwitchFamily::Clicky:
            EXPECT_GT(ratio, 0.7) << recipe.folder;
            break;
        case SwitchFamily::Tactile:
            EXPECT_GT(ratio, 0.3) << recipe.folder;
            EXPECT_LT(ratio, 0.7) << recipe.folder;
            break;
        case SwitchFamily::Linear:
            EXPECT_LT(ratio, 0.3) << recipe.folder;
            break;
        }
    }
}

TEST(PackRendererTest, ClickySwitchesSnapBrighterThanLinearOnesTouch) {
    for (const std::string clicky : {"CherryMX-blue-pbt", "Razer Blackwidow Elite"}) {
        for (const PackRecipe& recipe : builtInPacks()) {
            if (recipe.family != SwitchFamily::Linear)
                continue;
            EXPECT_GT(packAverage(clicky, attackHighBandFraction),
                      packAverage(recipe.folder, attackHighBandFraction))
                << clicky << " vs " << recipe.folder;
        }
    }
    // On the same board, the click brightens the whole stroke.
    for (const std::string linear : {"CherryMX-black-pbt", "CherryMX-red-pbt"}) {
        EXPECT_GT(packAverage("CherryMX-blue-pbt", highBandFraction),
                  packAverage(linear, highBandFraction))
            << linear;
    }
}

TEST(PackRendererTest, HeavyAndThockySwitchesAreDeeper) {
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
        EXPECT_LT(measuredPack(deeper).medianCentroidHz, measuredPack(brighter).medianCentroidHz)
            << deeper << " vs " << brighter;
    }
    for (const PackRecipe& recipe : builtInPacks()) {
        if (!hasTag(recipe, "thocky"))
            continue;
        for (const PackRecipe& other : builtInPacks()) {
            if (hasTag(other, "thocky"))
                continue;
            EXPECT_LT(measuredPack(recipe.folder).medianCentroidHz,
                      measuredPack(other.folder).medianCentroidHz)
                << recipe.folder << " vs " << other.folder;
        }
    }
}

TEST(PackRendererTest, LubingDarkensTheHousing) {
    EXPECT_LT(measuredPack("Banana Split lubed").medianCentroidHz,
              measuredPack("Banana Split stock").medianCentroidHz);
}

struct TypedKey {
    double atMs;
    std::string key;
};

// Steady typing at 8 keys a second, a burst at 20, and Shift chords: what the end-to-end
// test types.
std::vector<TypedKey> typingSession() {
    const std::vector<std::string> letters = {"30", "31", "32", "33", "34", "35", "36", "37",
                                              "38", "16", "17", "18", "19", "20", "21", "22"};
    std::vector<TypedKey> typed;
    double at = 10;
    for (const auto& letter : letters) {
        typed.push_back({at, letter});
        at += 125;
    }
    for (int i = 0; i < 20; ++i) {
        typed.push_back({at, letters[static_cast<std::size_t>(i) % letters.size()]});
        at += 50;
    }
    at += 500;
    for (int i = 0; i < 4; ++i) {
        typed.push_back({at, "42"});
        typed.push_back({at + 60, letters[static_cast<std::size_t>(i) + 3]});
        at += 430;
    }
    return typed;
}

// The sounds of `typed` mixed into one channel, as the sink's monitor records them.
std::vector<float> mixedTyping(const RenderedPack& pack, const std::vector<TypedKey>& typed) {
    std::vector<float> mix;
    for (const auto& [atMs, key] : typed) {
        const auto start = static_cast<std::size_t>(atMs * kSampleRate / 1000);
        const auto sound = monoMix(keySound(pack, key));
        mix.resize(std::max(mix.size(), start + sound.size()), 0.0f);
        for (std::size_t i = 0; i < sound.size(); ++i)
            mix[start + i] += sound[i];
    }
    return mix;
}

TEST(PackRendererTest, TypingGivesOneOnsetPerKeyAndNoOther) {
    // The end-to-end measurement's own onset detector, with its parameters.
    e2e::OnsetParameters parameters;
    parameters.blockFrames = kSampleRate / 2000;
    parameters.refractoryFrames = kSampleRate * 12 / 1000;
    const auto typed = typingSession();
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        const auto onsets =
            e2e::detectOnsets(mixedTyping(renderedPack(recipe.folder), typed), parameters);
        ASSERT_EQ(onsets.size(), typed.size()) << testing::PrintToString(std::vector(
            onsets.end() - std::min<std::ptrdiff_t>(std::ssize(onsets), 16), onsets.end()));
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const double onsetAtMs = static_cast<double>(onsets[i]) * 1000 / kSampleRate;
            EXPECT_GE(onsetAtMs, typed[i].atMs - 2) << "key " << i; // the detector's resolution
            // In a fast burst the previous key still rings, and the detector may only find a
            // heavy linear switch's bottom-out, a few milliseconds after the finger.
            EXPECT_LE(onsetAtMs, typed[i].atMs + 4) << "key " << i;
        }
    }
}

} // namespace
} // namespace tavik::packgen
