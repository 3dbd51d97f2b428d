// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackCheck.h"

#include "TestConfig.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;

class PackCheckTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    fs::path dir(const std::string& name) const {
        return fs::path(temp.path().toStdString()) / name;
    }

    QTemporaryDir temp;
};

TEST_F(PackCheckTest, ReportsThePreparationOfAGoodPack) {
    test::writeSingleFilePack(
        dir("good"), {"30", "31"},
        {test::keyClick(48000, 2, 4800, 10, 0.5f), test::keyClick(48000, 2, 4800, 10, 0.0f)}, 100);
    LogCapture log;
    EXPECT_EQ(checkSoundPack(dir("good")), 0);
    EXPECT_TRUE(log.contains("✅ Loaded sound pack: Test good (good)"));
    EXPECT_TRUE(log.contains("🔄 Preparing single-file sound pack..."));
    // The silent key is dropped; the other keeps its 4800 frames minus the leading silence,
    // held as one 16-bit channel (its two channels are equal).
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2],
                testing::MatchesRegex("✅ Prepared 1 key sounds \\(3[0-9]\\.[0-9] KB total\\)"));
    EXPECT_THAT(lines.back(),
                testing::MatchesRegex("   Held in memory: 9\\.[0-9] KB \\(16-bit\\)"));
}

TEST_F(PackCheckTest, FailsWhenThePackCannotBePrepared) {
    test::writeMultiFilePack(dir("bad"), {{"30", "a.wav"}},
                             {{"a.wav", test::keyClick(48000, 2, 480, 10, 0.5f)}});
    std::ofstream(dir("bad") / "a.wav") << "not audio";
    LogCapture log;
    EXPECT_EQ(checkSoundPack(dir("bad")), 1);
    EXPECT_EQ(log.count("❌ Failed to prepare sound pack bad: "), 1);
}

TEST_F(PackCheckTest, FailsWhenNoKeySoundCouldBePrepared) {
    test::writeSingleFilePack(dir("silent"), {"30"}, {test::keyClick(48000, 2, 480, 10, 0.0f)}, 10);
    LogCapture log;
    EXPECT_EQ(checkSoundPack(dir("silent")), 1);
    EXPECT_EQ(log.lines().back(), "❌ No key sound of silent could be prepared");
}

TEST_F(PackCheckTest, BuiltInPackPasses) {
    test::LogCapture log;
    const fs::path pack = fs::path(test::kBuildShareDir) / "SoundPacks" / "CherryMX-blue-pbt";
    EXPECT_EQ(checkSoundPack(pack), 0);
    EXPECT_TRUE(log.contains("✅ Loaded sound pack: "));
    EXPECT_TRUE(log.contains("Keys defined: 100, with a usable sound: 100"));
}

TEST_F(PackCheckTest, BrokenPacksFailWithAClearLine) {
    const fs::path root = dir("broken");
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

// The program's own options: help and version answer on standard output; anything else
// prints the usage on standard error and exits 2.
TEST(PackToolTest, AnswersItsOptionsAndRefusesTheRest) {
    struct Case {
        QStringList arguments;
        int status;
        const char* out;
        const char* err;
    };
    for (const Case& c : {Case{{"--help"}, 0, "Usage: tavik-pack check PACK_FOLDER", ""},
                          Case{{"-h"}, 0, "Usage: tavik-pack check PACK_FOLDER", ""},
                          Case{{"--version"}, 0, "tavik-pack 1.", ""},
                          Case{{}, 2, "", "Usage: tavik-pack check PACK_FOLDER"},
                          Case{{"check"}, 2, "", "Usage: tavik-pack check PACK_FOLDER"},
                          Case{{"--bogus"}, 2, "", "Usage: tavik-pack check PACK_FOLDER"}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess tool;
        tool.start(QString(test::kBinDir) + "/tavik-pack", c.arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), c.status);
        const std::string out = tool.readAllStandardOutput().toStdString();
        const std::string err = tool.readAllStandardError().toStdString();
        EXPECT_THAT(out, testing::StartsWith(c.out));
        EXPECT_THAT(err, testing::StartsWith(c.err));
        EXPECT_EQ(out.empty(), std::string(c.out).empty());
        EXPECT_EQ(err.empty(), std::string(c.err).empty());
    }
}

} // namespace
} // namespace tavik
