// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that a key press and the audio callback neither allocate nor free, counted by
// the test program's replaced allocation functions (support/AllocationCounter).
#include "platform/KeyEventTranslator.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/AudioEngine.h"
#include "services/KeyboardMonitor.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <QObject>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <linux/input-event-codes.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;

using Counts = test::AllocationCounts;
using test::countAllocations;

TEST(AudioEngineAllocationTest, KeyPressesAndTheMixNeitherAllocateNorFree) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    test::LogCapture log;
    std::vector<std::string> keys;
    std::vector<test::Signal> slices;
    for (int i = 0; i < 12; ++i) {
        keys.push_back(std::to_string(30 + i));
        slices.push_back(test::keyClick(48000, 2, 2400, 10, 0.3f));
    }
    const SoundPack pack =
        test::writeSingleFilePack(fs::path(temp.path().toStdString()) / "pack", keys, slices, 50);

    auto offline = std::make_unique<OfflineAudioBackend>();
    OfflineAudioBackend& backend = *offline;
    NotificationCenter notifications;
    AudioEngine engine(std::move(offline), notifications);
    engine.loadSoundPack(pack);
    engine.playKeySound("999", true); // a missing key allocates once, for its log line
    std::vector<float> output(480 * 2);

    // Sixty presses and releases, more than the voices, with a missing key among them.
    const Counts keyPresses = countAllocations([&] {
        for (int i = 0; i < 60; ++i) {
            engine.playKeySound(keys[i % keys.size()], true);
            engine.playKeySound(keys[i % keys.size()], false);
            engine.playKeySound("999", true);
        }
    });
    EXPECT_EQ(keyPresses.allocations, 0);
    EXPECT_EQ(keyPresses.releases, 0);

    // The audio side applies those commands, cuts voices and mixes ten of them.
    float loudest = 0;
    const Counts mixing = countAllocations([&] {
        for (int block = 0; block < 20; ++block) {
            backend.render(output.data(), 480);
            for (const float sample : output)
                loudest = std::max(loudest, std::fabs(sample));
        }
    });
    EXPECT_EQ(mixing.allocations, 0);
    EXPECT_EQ(mixing.releases, 0);
    EXPECT_GT(loudest, 0.1f);

    // The counter does see allocations: a key missing for the first time logs a line.
    EXPECT_GT(countAllocations([&] { engine.playKeySound("998", true); }).allocations, 0);

    // A replaced pack: the voices still hold its sounds; finishing them on the audio
    // side frees nothing there either.
    engine.playKeySound(keys[0], true);
    engine.loadSoundPack(pack);
    const Counts finishing = countAllocations([&] {
        for (int block = 0; block < 20; ++block)
            backend.render(output.data(), 480);
    });
    EXPECT_EQ(finishing.releases, 0);
    EXPECT_EQ(finishing.allocations, 0);
}

TEST(AudioEngineAllocationTest, ReleaseSoundsAndVariedKeystrokesNeitherAllocateNorFree) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    test::LogCapture log;
    std::vector<std::string> keys;
    std::vector<test::Signal> slices;
    for (int i = 0; i < 6; ++i) {
        keys.push_back(std::to_string(30 + i));
        keys.push_back(std::to_string(30 + i) + "-up");
        slices.push_back(test::keyClick(48000, 2, 2400, 10, 0.3f));
        slices.push_back(test::keyClick(48000, 2, 2400, 10, 0.2f, 4000.0f));
    }
    const SoundPack pack =
        test::writeSingleFilePack(fs::path(temp.path().toStdString()) / "pack", keys, slices, 50);

    auto offline = std::make_unique<OfflineAudioBackend>();
    OfflineAudioBackend& backend = *offline;
    NotificationCenter notifications;
    AudioEngine engine(std::move(offline), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(log.contains("   Release sounds: 6"));
    engine.setPlayKeyReleaseSounds(true);
    engine.setVaryKeystrokes(true);
    std::vector<float> output(480 * 2);

    // Presses and releases of keys with and without release sounds, and a key code too
    // long to have one.
    const Counts keyEvents = countAllocations([&] {
        for (int i = 0; i < 60; ++i) {
            const std::string& key = keys[(2 * i) % keys.size()];
            engine.playKeySound(key, true);
            engine.playKeySound(key, false);
            engine.playKeySound("40", false);
            engine.playKeySound("12345678901234567890123456789012345", false);
        }
    });
    EXPECT_EQ(keyEvents.allocations, 0);
    EXPECT_EQ(keyEvents.releases, 0);

    // Mixing voices read at other rates.
    float loudest = 0;
    bool varied = false;
    const Counts mixing = countAllocations([&] {
        for (int block = 0; block < 20; ++block) {
            backend.render(output.data(), 480);
            for (const float sample : output)
                loudest = std::max(loudest, std::fabs(sample));
            for (int v = 0; v < AudioEngine::maxConcurrentSounds; ++v)
                varied = varied || backend.voiceState(v).rate != 1.0f;
        }
    });
    EXPECT_EQ(mixing.allocations, 0);
    EXPECT_EQ(mixing.releases, 0);
    EXPECT_GT(loudest, 0.1f);
    EXPECT_TRUE(varied);
}

// The application's key path: the key capture's signal, connected with a receiver
// context as the delegate connects it, plays the key on the engine.
TEST(AudioEngineAllocationTest, AKeyFromTheCaptureSignalToTheEngineNeitherAllocatesNorFrees) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    test::LogCapture log;
    const std::vector<std::string> keys = {"30", "31"};
    const SoundPack pack = test::writeSingleFilePack(
        fs::path(temp.path().toStdString()) / "pack", keys,
        {test::keyClick(48000, 2, 2400, 10, 0.3f), test::keyClick(48000, 2, 2400, 10, 0.2f)}, 50);

    NotificationCenter notifications;
    AudioEngine engine(std::make_unique<OfflineAudioBackend>(), notifications);
    engine.loadSoundPack(pack);
    FakeKeyEventSource source;
    FakeInputAccess access;
    KeyboardMonitor monitor{source, access, notifications};
    QObject receiver;
    int played = 0;
    QObject::connect(&monitor, &KeyboardMonitor::keyEvent, &receiver,
                     [&](std::string_view identifier, bool isDown) {
                         engine.playKeySound(identifier, isDown);
                         ++played;
                     });
    monitor.startMonitoring();
    KeyEventTranslator translator;
    const auto evdev = [&](int code, int value) {
        if (const auto event = translator.translate(1, code, value))
            source.deliver(*event);
    };
    evdev(KEY_A, KeyEventTranslator::press); // the first key warms what is set up once
    evdev(KEY_A, KeyEventTranslator::release);

    const Counts keyEvents = countAllocations([&] {
        for (int i = 0; i < 30; ++i) {
            for (const int code : {KEY_A, KEY_S}) {
                evdev(code, KeyEventTranslator::press);
                evdev(code, KeyEventTranslator::release);
            }
        }
    });
    EXPECT_EQ(keyEvents.allocations, 0);
    EXPECT_EQ(keyEvents.releases, 0);
    EXPECT_EQ(played, 2 + 120);
}

} // namespace
} // namespace tavik
