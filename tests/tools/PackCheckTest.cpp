// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackCheck.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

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
    // The silent key is dropped; the other keeps its 4800 frames minus the leading silence.
    EXPECT_THAT(log.lines().back(),
                testing::MatchesRegex("✅ Prepared 1 key sounds \\(3[0-9]\\.[0-9] KB total\\)"));
}

TEST_F(PackCheckTest, FailsWhenThePackCannotBePrepared) {
    test::writeMultiFilePack(dir("bad"), {{"30", "a.wav"}},
                             {{"a.wav", test::keyClick(48000, 2, 480, 10, 0.5f)}});
    std::ofstream(dir("bad") / "a.wav") << "not audio";
    LogCapture log;
    EXPECT_EQ(checkSoundPack(dir("bad")), 1);
    EXPECT_EQ(log.count("❌ Failed to prepare sound pack bad: "), 1);
}

} // namespace
} // namespace tavik
