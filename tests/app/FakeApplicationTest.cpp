// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeApplication.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tavik::test {
namespace {

// The fake applications' engines share built-in packs: a shared load must look, in the
// log and in every sound, exactly like a preparation of its own.
TEST(FakeApplicationTest, ASharedBuiltInPackIsWhatAPreparationOfItsOwnGives) {
    FakeApplication app;
    app.loader.loadAllAvailableSoundPacks();
    const AudioFormat format = OfflineAudioBackend::defaultFormat;
    for (const char* id : {"NovelKeys-cream", "Alps-clicky"}) { // per-file, single-file
        SCOPED_TRACE(id);
        const SoundPack pack = app.loader.loadSoundPack(id);
        LogCapture fresh;
        const auto expected = KeySoundPreparation::prepare(pack, format);
        const auto expectedLines = fresh.lines();
        ASSERT_GE(expected.size(), 100u);
        for (int load = 0; load < 2; ++load) { // the first may be the process's first
            LogCapture shared;
            const auto sounds = prepareSharingBuiltInPacks(pack, format);
            EXPECT_EQ(shared.lines(), expectedLines);
            ASSERT_EQ(sounds.size(), expected.size());
            for (const auto& [key, sound] : expected) {
                ASSERT_TRUE(sounds.contains(key)) << key;
                EXPECT_EQ(*sounds.at(key).buffer, *sound.buffer) << key;
                EXPECT_EQ(sounds.at(key).outputGain, sound.outputGain) << key;
            }
        }
    }
}

} // namespace
} // namespace tavik::test
