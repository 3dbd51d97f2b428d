// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuiltInPacks.h"

#include "TestConfig.h"
#include "models/SoundPack.h"
#include "platform/ResourceLocator.h"
#include "services/SoundPackLoader.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <set>

namespace tavik::packgen {
namespace {

using testing::ElementsAre;

TEST(BuiltInPacksTest, OneRecipeForEachBuiltInFolder) {
    std::set<std::string> folders;
    for (const PackRecipe& recipe : builtInPacks()) {
        folders.insert(recipe.folder);
        // Only the folders of the built-in table get a short name other than the document's.
        SoundPack pack;
        pack.filesystemID = recipe.folder;
        EXPECT_FALSE(pack.shortDisplayName().empty()) << recipe.folder;
        EXPECT_EQ(&builtInPack(recipe.folder), &recipe);
    }
    EXPECT_EQ(folders.size(), 17u);
    EXPECT_THROW(builtInPack("CherryMX-green-pbt"), std::out_of_range);
}

TEST(BuiltInPacksTest, TheBuildsResourceTreeHoldsAllSeventeenPacks) {
    ResourceLocator::setOverride(test::kBuildShareDir);
    SoundPackLoader loader;
    tavik::test::LogCapture log;
    loader.loadAllAvailableSoundPacks();
    ResourceLocator::clearOverride();

    EXPECT_EQ(log.count("✅ Loaded sound pack"), 17);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector(lines.end() - 4, lines.end()),
                ElementsAre("\n📊 Sound Pack Loading Summary:", "   ✅ Successfully loaded: 17",
                            "   ❌ Failed to load: 0", "   📦 Total available: 17"));
    for (const PackRecipe& recipe : builtInPacks())
        EXPECT_TRUE(loader.loadedSoundPacks.contains(recipe.folder)) << recipe.folder;
}

} // namespace
} // namespace tavik::packgen
