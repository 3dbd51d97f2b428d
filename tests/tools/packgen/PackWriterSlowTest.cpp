// SPDX-License-Identifier: GPL-3.0-or-later
// The packs the build wrote against the same packs rendered in this process.
#include "PackWriter.h"
#include "TestConfig.h"
#include "tools/packgen/RenderedPacks.h"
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
using test::renderedPack;

// The packs the build wrote with tavik-packgen.
const fs::path kBuiltPacks = fs::path(tavik::test::kBuildShareDir) / "SoundPacks";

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

// tavik-packgen rendered every pack on a thread of its own, in another process; here
// each is rendered again, on one thread, and written once more.
TEST(PackWriterTest, TheSameInputsGiveTheSameBytes) {
    QTemporaryDir temp;
    const fs::path here(temp.path().toStdString());
    for (const PackRecipe& recipe : builtInPacks()) {
        SCOPED_TRACE(recipe.folder);
        writePack(renderedPack(recipe.folder), here / recipe.folder);
        const auto written = filesUnder(here / recipe.folder);
        const auto built = filesUnder(kBuiltPacks / recipe.folder);
        ASSERT_EQ(written.size(), built.size());
        for (const auto& [path, bytes] : written) {
            ASSERT_TRUE(built.contains(path)) << path;
            EXPECT_TRUE(built.at(path) == bytes) << path << " differs from the build's";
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

TEST(PackWriterTest, EverySoundDecodesUnclippedInStereoAndStartsAtOnce) {
    for (const PackRecipe& recipe : builtInPacks()) {
        const fs::path folder = kBuiltPacks / recipe.folder;
        const RenderedPack& rendered = renderedPack(recipe.folder);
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

} // namespace
} // namespace tavik::packgen
