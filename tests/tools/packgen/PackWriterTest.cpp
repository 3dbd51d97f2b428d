// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackWriter.h"

#include "models/KeyCodeTable.h"
#include "platform/ResourceLocator.h"
#include "services/SoundPackLoader.h"
#include "support/LogCapture.h"
#include "tools/packgen/SoundMeasures.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>
#include <iterator>
#include <map>

namespace tavik::packgen {
namespace {

namespace fs = std::filesystem;
using test::decodeAudio;

std::string readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// Every file under `root`, by path relative to it.
std::map<fs::path, std::string> filesUnder(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.emplace(fs::relative(entry.path(), root), readBytes(entry.path()));
    }
    return files;
}

// The built-in packs written once into a temporary resource directory for the suite.
class PackWriterTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = new QTemporaryDir;
        writeBuiltInPacks(packsFolder());
    }
    static void TearDownTestSuite() {
        delete temp;
        temp = nullptr;
    }
    static fs::path resources() { return fs::path(temp->path().toStdString()) / "share"; }
    static fs::path packsFolder() { return resources() / "SoundPacks"; }

    static QTemporaryDir* temp;
};

QTemporaryDir* PackWriterTest::temp = nullptr;

TEST_F(PackWriterTest, TheSameInputsGiveTheSameBytes) {
    QTemporaryDir other;
    writeBuiltInPacks(fs::path(other.path().toStdString()));
    const auto first = filesUnder(packsFolder());
    const auto second = filesUnder(fs::path(other.path().toStdString()));
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [path, bytes] : first) {
        ASSERT_TRUE(second.contains(path)) << path;
        EXPECT_TRUE(second.at(path) == bytes) << path << " differs between runs";
    }
}

TEST_F(PackWriterTest, EveryPackLoadsWithEveryKeyDefined) {
    ResourceLocator::setOverride(resources());
    SoundPackLoader loader;
    tavik::test::LogCapture log;
    loader.loadAllAvailableSoundPacks();
    ResourceLocator::clearOverride();

    EXPECT_EQ(log.count("✅ Loaded sound pack: "), static_cast<int>(builtInPacks().size()));
    EXPECT_FALSE(log.contains("⚠️")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("   ❌ Failed to load: 0"));
    for (const PackRecipe& recipe : builtInPacks()) {
        ASSERT_TRUE(loader.loadedSoundPacks.contains(recipe.folder)) << recipe.folder;
        const SoundPack& pack = loader.loadedSoundPacks.at(recipe.folder);
        EXPECT_EQ(pack.config.name, recipe.name);
        for (const KeyCodeEntry& entry : KeyCodeTable::entries()) {
            const std::string key(entry.identifier);
            ASSERT_TRUE(pack.config.definitions.contains(key)) << recipe.folder << " " << key;
            const KeyDefinition& definition = pack.config.definitions.at(key);
            if (pack.config.keyDefineType == "single") {
                ASSERT_TRUE(definition.asSingle());
                EXPECT_GT(definition.asSingle()->durationMs, 0);
            } else {
                ASSERT_TRUE(definition.asMulti());
                EXPECT_TRUE(pack.audioFilesMap.contains(definition.asMulti()->filename));
            }
        }
    }
}

// The two channels of a decoded stereo file.
StereoSound channelsOf(const test::DecodedAudio& audio) {
    StereoSound sound;
    for (std::size_t i = 0; i + 1 < audio.samples.size(); i += 2) {
        sound.left.push_back(audio.samples[i]);
        sound.right.push_back(audio.samples[i + 1]);
    }
    return sound;
}

float largestError(const std::vector<float>& decoded, const std::vector<float>& rendered) {
    float error = 0;
    for (std::size_t i = 0; i < rendered.size(); ++i)
        error = std::max(error, std::abs(decoded[i] - rendered[i]));
    return error;
}

TEST_F(PackWriterTest, EverySoundDecodesUnclippedInStereoAndStartsAtOnce) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const fs::path folder = packsFolder() / recipe.folder;
        const RenderedPack rendered = renderPack(recipe);
        for (const auto& [filename, sound] : rendered.audioFiles) {
            SCOPED_TRACE(recipe.folder + "/" + filename);
            const auto audio = decodeAudio(folder / filename);
            EXPECT_EQ(audio.sampleRate, kSampleRate);
            ASSERT_EQ(audio.channels, 2);
            const StereoSound decoded = channelsOf(audio);
            ASSERT_EQ(decoded.frames(), sound.frames());
            // 16-bit quantisation only, in the right channels.
            EXPECT_LE(largestError(decoded.left, sound.left), 2.0f / 32768);
            EXPECT_LE(largestError(decoded.right, sound.right), 2.0f / 32768);
            const std::vector<float> mix = monoMix(decoded);
            EXPECT_LT(peakOf(decoded.left), 0.9f); // -1 dBFS, never full scale
            EXPECT_LT(peakOf(decoded.right), 0.9f);
            if (recipe.layout == PackLayout::PerFile) {
                EXPECT_GE(onsetMs(mix), 0);
                EXPECT_LE(onsetMs(mix), 2);
                continue;
            }
            const RenderedPack decodedPack{rendered.config, {{filename, decoded}}};
            for (const auto& [key, definition] : rendered.config.definitions) {
                const auto slice = monoMix(keySound(decodedPack, key));
                EXPECT_GE(onsetMs(slice), 0) << key;
                EXPECT_LE(onsetMs(slice), 2) << key;
            }
        }
    }
}

// Every key's press and release has a sound of its own: 3400 sounds in all.
TEST_F(PackWriterTest, AllPacksTogetherStayUnderThirtyFiveMegabytes) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(packsFolder())) {
        if (entry.is_regular_file())
            total += entry.file_size();
    }
    EXPECT_LT(total, 35u * 1000 * 1000);
}

TEST(PackWriterFilesTest, WritingAPackReplacesWhatWasInItsFolder) {
    QTemporaryDir temp;
    const fs::path folder = fs::path(temp.path().toStdString()) / "Pack";
    fs::create_directories(folder);
    std::ofstream(folder / "stale.flac") << "old";
    RenderedPack pack;
    pack.config.id = "p";
    pack.config.name = "P";
    pack.config.keyDefineType = "multi";
    pack.config.definitions.emplace("30", KeyDefinition::multi("a.flac"));
    pack.audioFiles.emplace(
        "a.flac", StereoSound{std::vector<float>(480, 0.25f), std::vector<float>(480, -0.5f)});

    writePack(pack, folder);

    EXPECT_FALSE(fs::exists(folder / "stale.flac"));
    EXPECT_EQ(SoundPackConfig::decode(readBytes(folder / "config.json")), pack.config);
    const auto audio = decodeAudio(folder / "a.flac");
    ASSERT_EQ(audio.channels, 2);
    ASSERT_EQ(audio.samples.size(), 960u);
    EXPECT_NEAR(audio.samples[0], 0.25f, 1.0f / 32768);
    EXPECT_NEAR(audio.samples[1], -0.5f, 1.0f / 32768);
}

TEST(PackWriterFilesTest, AnUnwritableFileIsAnError) {
    QTemporaryDir temp;
    const fs::path missing = fs::path(temp.path().toStdString()) / "no" / "such" / "a.flac";
    EXPECT_THROW(writeFlac(missing, StereoSound{std::vector<float>(48), std::vector<float>(48)}),
                 std::runtime_error);
}

} // namespace
} // namespace tavik::packgen
