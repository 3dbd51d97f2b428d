// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackWriter.h"

#include "TestConfig.h"
#include "models/KeyCodeTable.h"
#include "platform/ResourceLocator.h"
#include "services/SoundPackLoader.h"
#include "support/LogCapture.h"
#include "tools/packgen/SoundMeasures.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>
#include <iterator>

namespace tavik::packgen {
namespace {

namespace fs = std::filesystem;
using test::decodeAudio;

std::string readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// The packs the build wrote with tavik-packgen.
const fs::path kBuiltPacks = fs::path(tavik::test::kBuildShareDir) / "SoundPacks";

TEST(PackWriterTest, EveryPackLoadsWithEveryKeyDefined) {
    ResourceLocator::setOverride(tavik::test::kBuildShareDir);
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

// Every key's press and release has a sound of its own: 3400 sounds in all.
TEST(PackWriterTest, AllPacksTogetherStayUnderThirtyFiveMegabytes) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kBuiltPacks)) {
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
