// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackCheck.h"

#include "TestConfig.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

TEST(PackCheckTest, BuiltInPackPasses) {
    test::LogCapture log;
    const fs::path pack = fs::path(test::kBuildShareDir) / "SoundPacks" / "CherryMX-blue-pbt";
    EXPECT_EQ(checkSoundPack(pack), 0);
    EXPECT_TRUE(log.contains("✅ Loaded sound pack: "));
    EXPECT_TRUE(log.contains("Keys defined: 100, with a usable sound: 100"));
}

TEST(PackCheckTest, BrokenPacksFailWithAClearLine) {
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    struct Case {
        const char* folder;
        const char* config; // none: no config.json at all
        const char* expected;
    };
    const Case cases[] = {
        {"no-config", nullptr, "Config file not found: "},
        {"not-json", "{\"id\": ", "❌ Failed to load sound pack not-json: "},
        {"bad-key", R"({"id": "x", "name": "X", "key_define_type": "multi", "defines": {"30": 5}})",
         "KeyDefinition must be either"},
        {"no-audio", R"({"id": "x", "name": "X", "key_define_type": "single", "defines": {}})",
         "No audio file specified in config"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        fs::create_directories(root / c.folder);
        if (c.config)
            std::ofstream(root / c.folder / "config.json") << c.config;
        EXPECT_EQ(checkSoundPack(root / c.folder), 1) << c.folder;
        EXPECT_TRUE(log.contains(c.expected)) << c.folder;
    }
    test::LogCapture log;
    EXPECT_EQ(checkSoundPack(root / "missing"), 1);
    EXPECT_TRUE(log.contains("❌ Not a sound pack folder: "));
}

} // namespace
} // namespace tavik
