// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AudioEngine.h"

#include "platform/AudioFile.h"
#include "platform/KeyEventTranslator.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/KeyboardMonitor.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <linux/input-event-codes.h>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using testing::ElementsAre;

// Key identifiers a keyboard sends: the loader leaves others out.
const std::vector<std::string> kKeys = {"15", "1", "2",  "3",  "4",  "5",
                                        "6",  "7", "11", "12", "13", "14"};

// Fixture shared by the engine tests. It writes a twelve-key pack into a temporary directory and
// prepares it separately into `expected`. It then builds an engine on an offline backend. The
// engine owns that backend; the tests reach it through the raw `backend` pointer, which stays
// valid only while `engine` lives.
class AudioEngineTest : public testing::Test {
protected:
    void SetUp() override {
        // Every path below is taken from `temp`, so a directory that could not be created stops
        // SetUp before any file is written.
        ASSERT_TRUE(temp.isValid());
        // Twelve keys with different sounds (the amplitude sets each one's gain).
        std::vector<test::Signal> slices;
        // Each key gets its own amplitude and pitch, so no two prepared buffers are equal and
        // voiceHolds can tell them apart by content. For example, key "15" (i = 0) gets amplitude
        // 0.05 at 1000, and key "14" (i = 11) gets 0.6 at 2100.
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            slices.push_back(
                test::keyClick(48000, 2, 4800, 10, 0.05f + 0.05f * i, 1000.0f + 100.0f * i));
        pack = test::writeSingleFilePack(dir("pack"), kKeys, slices, 100);
        // The expected sounds are prepared with the backend's own format but without the engine,
        // so a test compares what the engine attached against an outcome it did not produce.
        expected = KeySoundPreparation::prepare(pack, OfflineAudioBackend::defaultFormat);
        // Drops the lines logged while writing and preparing the pack, so the log starts with what
        // the engine's construction writes.
        log.clear();
        createEngine();
    }
    void createEngine() {
        // The pointer is taken before the move hands ownership to the engine. It dangles once
        // `engine` is reset, until createEngine or a test sets it again.
        auto offline = std::make_unique<OfflineAudioBackend>();
        backend = offline.get();
        engine = std::make_unique<AudioEngine>(std::move(offline), notifications, clock);
    }
    fs::path dir(const std::string& name) const {
        return fs::path(temp.path().toStdString()) / name;
    }

    // The buffer a voice holds, compared by content with the independent preparation.
    bool voiceHolds(int voice, const std::string& key) const {
        // An idle voice holds a null buffer. The engine prepares its own copies, so buffers are
        // compared by content, not by address.
        const PcmSound* held = backend->voiceState(voice).buffer;
        return held && *held == *expected.at(key).buffer;
    }
    void observeFallbacks() {
        // Records the requested device of each fallback notification in arrival order, so tests
        // can check both which switches fell back and how many did.
        notifications.addObserver(NotificationName::audioOutputDeviceFallback,
                                  [this](const AudioOutputDeviceFallback& fallback) {
                                      fallbacks.push_back(fallback.requestedDeviceID);
                                  });
    }

    // The engine's setup queue runs what is due inside clock.advance(), which returns
    // once the queue sleeps again and the main thread has taken what it handed over.
    // A switch of device pauses the queue on this clock: loadSoundPack() waits for the
    // queue and so must not come before the clock has passed the pause.
    test::ManualClock clock;
    // `engine` is declared after `clock` and `notifications`, so it is destroyed before them even
    // though it was built with them.
    NotificationCenter notifications;
    QTemporaryDir temp;
    LogCapture log;
    SoundPack pack;
    PreparedKeySounds expected;
    OfflineAudioBackend* backend = nullptr;
    std::unique_ptr<AudioEngine> engine;
    std::vector<std::string> fallbacks;
};

// Ten voices, then one start of the output, both on the setup queue while the
// construction goes on.
TEST_F(AudioEngineTest, SetsUpTheVoicesAndStartsTheOutput) {
    // Replaces the fixture's engine so that a start hook can be installed before construction. The
    // cleared log then holds only the new engine's lines.
    engine.reset();
    log.clear();
    auto offline = std::make_unique<OfflineAudioBackend>();
    backend = offline.get();
    std::thread::id startedOn;
    // The hook runs inside the backend's start and records the calling thread. The checks below
    // show that the start ran on a thread other than the test's.
    offline->setStartHook([&] { startedOn = std::this_thread::get_id(); });
    engine = std::make_unique<AudioEngine>(std::move(offline), notifications, clock);
    engine->loadSoundPack(pack); // waits for the set-up task

    EXPECT_EQ(backend->startCount(), 1);
    EXPECT_TRUE(backend->isRunning());
    EXPECT_NE(startedOn, std::thread::id());
    EXPECT_NE(startedOn, std::this_thread::get_id());
    // The engine has attached voices 0 to 9, so the next free index equals maxConcurrentSounds.
    EXPECT_EQ(backend->attachVoice(), AudioEngine::maxConcurrentSounds); // the next one free
    EXPECT_THAT(log.lines(),
                testing::IsSupersetOf(
                    {"✅ PulseAudio device change listener registered",
                     "✅ Audio device change listener set up (PulseAudio)",
                     "✅ Audio engine started successfully",
                     "🎛️ Audio processing enabled: Noise reduction, compression, clarity "
                     "enhancement",
                     "✅ Loaded sound pack: Test pack", "   Prepared keys: 12"}));
    EXPECT_TRUE(engine->isHealthy());
    EXPECT_EQ(engine->currentSoundPack(), pack);

    // Every voice plays: ten keys in a row sound together.
    for (int i = 0; i < AudioEngine::maxConcurrentSounds; ++i)
        engine->playKeySound(kKeys[static_cast<std::size_t>(i)], true);
    // One rendered frame lets the audio side take the ten queued play commands before the voices
    // are inspected.
    backend->render(1);
    for (int v = 0; v < AudioEngine::maxConcurrentSounds; ++v)
        EXPECT_TRUE(backend->voiceState(v).playing) << v;
}

// A start that fails during construction is only logged and leaves the engine unhealthy. Once the
// backend can start again, the next key press queues a restart.
TEST_F(AudioEngineTest, FailureToStartAtSetUpIsLoggedAndRepairedByAKeyPress) {
    engine.reset();
    log.clear();
    auto offline = std::make_unique<OfflineAudioBackend>();
    offline->setStartFailure("no device");
    backend = offline.get();
    engine = std::make_unique<AudioEngine>(std::move(offline), notifications, clock);
    engine->loadSoundPack(pack);
    EXPECT_TRUE(log.contains("❌ Failed to start audio engine: no device"));
    EXPECT_FALSE(engine->isHealthy());
    backend->setStartFailure(std::nullopt);
    engine->playKeySound("15", true);
    // Advancing by zero runs the restart that the press queued on the setup queue, without moving
    // time forward.
    clock.advance(0s);
    EXPECT_TRUE(log.contains("✅ AudioEngine restarted successfully"));
    EXPECT_TRUE(engine->isHealthy());
}

// Each press takes the next voice in order, whatever the key. After ten presses the rotation wraps
// to voice 0.
TEST_F(AudioEngineTest, PlaysKeysOnTenVoicesInStrictRotation) {
    engine->loadSoundPack(pack);
    for (int i = 0; i < 10; ++i)
        engine->playKeySound(kKeys[i], true);
    backend->render(480);
    for (int v = 0; v < 10; ++v) {
        EXPECT_TRUE(voiceHolds(v, kKeys[v])) << v;
        // All ten keys were queued before one render of 480 frames, so every voice has reached the
        // same position.
        EXPECT_EQ(backend->voiceState(v).position, 480u);
        // 0.7 is the engine's volume before any setVolume call; the quiet-key test below uses the
        // same factor.
        EXPECT_FLOAT_EQ(backend->voiceState(v).volume, expected.at(kKeys[v]).outputGain * 0.7f);
    }

    // The eleventh press takes the first voice and starts over; the others keep going.
    engine->playKeySound(kKeys[10], true);
    backend->render(1);
    EXPECT_TRUE(voiceHolds(0, kKeys[10]));
    EXPECT_EQ(backend->voiceState(0).position, 1u);
    EXPECT_TRUE(voiceHolds(1, kKeys[1]));
    EXPECT_EQ(backend->voiceState(1).position, 481u);
    // The twelfth press continues the wrapped rotation on voice 1.
    engine->playKeySound(kKeys[11], true);
    backend->render(1);
    EXPECT_TRUE(voiceHolds(1, kKeys[11]));
}

// This pack has no release sounds, so the twelve releases attach no buffer and the output stays
// silent. A press afterwards is still heard.
TEST_F(AudioEngineTest, KeyReleasesAreSilent) {
    engine->loadSoundPack(pack);
    for (const auto& key : kKeys)
        engine->playKeySound(key, false);
    EXPECT_THAT(backend->render(480), testing::Each(0.0f));
    for (int v = 0; v < 10; ++v)
        EXPECT_EQ(backend->voiceState(v).buffer, nullptr);

    engine->playKeySound("15", true);
    const auto out = backend->render(480);
    // Key "15" was made with amplitude 0.05, so a sample above 0.01 shows that its sound reached
    // the output.
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return std::fabs(s) > 0.01f; }));
}

// A missing key is logged once per key; repeats are silent until the next loadSoundPack starts the
// count again. A missing key leaves voice 0 empty.
TEST_F(AudioEngineTest, LogsAMissingKeyOncePerPackLoad) {
    engine->loadSoundPack(pack);
    engine->playKeySound("999", true);
    engine->playKeySound("999", true);
    engine->playKeySound("998", true);
    EXPECT_EQ(log.count("⚠️ No prepared sound found for keyCode: 999"), 1);
    EXPECT_EQ(log.count("⚠️ No prepared sound found for keyCode: 998"), 1);
    EXPECT_EQ(backend->voiceState(0).buffer, nullptr);

    engine->loadSoundPack(pack);
    engine->playKeySound("999", true);
    EXPECT_EQ(log.count("⚠️ No prepared sound found for keyCode: 999"), 2);
}

// The start hook blocks the backend's start on the setup queue until `release` is fulfilled.
// setRunning(false) stops the output behind the engine's back, so the first press sees it down and
// starts a restart that stays in progress.
TEST_F(AudioEngineTest, RequestsOneRestartWhileOneIsUnderWay) {
    engine->loadSoundPack(pack);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The shared future is copied into the hook, so the hook stays valid whichever thread calls
    // it.
    backend->setStartHook([gate] { gate.wait(); });
    backend->setRunning(false);
    log.clear();

    engine->playKeySound("15", true);
    engine->playKeySound("1", true);
    engine->playKeySound("2", false); // releases take the same road
    // Only the first press logs the restart and starts it. Each later press or release is dropped
    // with one skip line.
    EXPECT_THAT(log.lines(),
                ElementsAre("⚠️ AudioEngine not running, attempting restart...",
                            "🔄 Attempting to restart AudioEngine...",
                            "⚠️ AudioEngine not running, restart already in progress, skipping "
                            "this playback",
                            "⚠️ AudioEngine not running, restart already in progress, skipping "
                            "this playback"));
    EXPECT_FALSE(engine->isHealthy());
    // Lets the blocked start return. Advancing by zero then lets the queue hand the result back to
    // the main thread.
    release.set_value();
    clock.advance(0s);
    EXPECT_TRUE(log.contains("✅ AudioEngine restarted successfully"));
    // Presses that came during the outage are dropped, not replayed once the output runs again.
    EXPECT_EQ(backend->voiceState(0).buffer, nullptr); // the presses themselves played nothing

    // Once the restart is over, a key press plays again.
    engine->playKeySound("15", true);
    backend->render(1);
    EXPECT_NE(backend->voiceState(0).buffer, nullptr);
    EXPECT_TRUE(engine->isHealthy());
}

// Every press while the output is down tries again, but one outage is logged once, not
// once per key; the next outage is logged again.
TEST_F(AudioEngineTest, AFailedRestartIsLoggedOncePerOutageAndEveryPressTriesAgain) {
    // With start failing, each press calls start again. This gives exactly five more starts for
    // five presses, yet the outage's warning, attempt and failure lines each appear once.
    engine->loadSoundPack(pack);
    backend->setRunning(false);
    backend->setStartFailure("device gone");
    const int startsBefore = backend->startCount();
    for (int press = 0; press < 5; ++press) {
        engine->playKeySound("15", true);
        clock.advance(0s);
    }
    EXPECT_EQ(backend->startCount(), startsBefore + 5);
    EXPECT_EQ(log.count("❌ Failed to restart AudioEngine: device gone"), 1);
    EXPECT_EQ(
        log.count("   This may indicate a system audio issue. User may need to restart the app."),
        1);
    EXPECT_EQ(log.count("⚠️ AudioEngine not running, attempting restart..."), 1);
    EXPECT_EQ(log.count("🔄 Attempting to restart AudioEngine..."), 1);

    // One successful restart ends the outage, so the failure of the next outage is logged again
    // and the attempt count rises to 2.
    backend->setStartFailure(std::nullopt);
    engine->playKeySound("15", true);
    clock.advance(0s);
    EXPECT_TRUE(log.contains("✅ AudioEngine restarted successfully"));

    // A new outage.
    backend->setRunning(false);
    backend->setStartFailure("device gone again");
    engine->playKeySound("15", true);
    clock.advance(0s);
    EXPECT_TRUE(log.contains("❌ Failed to restart AudioEngine: device gone again"));
    EXPECT_EQ(log.count("🔄 Attempting to restart AudioEngine..."), 2);
}

// Each setting is limited to [0, 1] before it reaches the voices: a key played after it
// sounds at its gain times the limited volume and multiplier.
TEST_F(AudioEngineTest, VolumeAndBackgroundMultiplierAreLimitedAndLogged) {
    // Each measurement plays key "15" on the next voice. The seven rows below stay within the ten
    // voices, so `voice++` follows the engine's rotation without wrapping.
    engine->loadSoundPack(pack);
    const float gain = expected.at("15").outputGain;
    int voice = 0;
    const auto playedVolume = [&] {
        engine->playKeySound("15", true);
        backend->render(1);
        return backend->voiceState(voice++).volume;
    };
    const struct {
        double volume;
        float limited;
        const char* line;
    } volumes[] = {{1.5, 1.0f, "🔊 Volume set to: 1.0 (immediate update)"},
                   {-0.2, 0.0f, "🔊 Volume set to: 0.0 (immediate update)"},
                   {0.7, 0.7f, "🔊 Volume set to: 0.7 (immediate update)"},
                   {0.55, 0.55f, "🔊 Volume set to: 0.55 (immediate update)"}};
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.volume);
        log.clear();
        engine->setVolume(v.volume);
        EXPECT_THAT(log.lines(), ElementsAre(v.line));
        EXPECT_FLOAT_EQ(playedVolume(), gain * v.limited);
    }
    // With the volume at 1.0, each played volume below is the key's gain times the limited
    // multiplier alone.
    engine->setVolume(1.0);
    const struct {
        float multiplier;
        float limited;
        const char* line;
    } multipliers[] = {
        {0.05f, 0.05f, "🎚️ Background mode multiplier set to: 0.05 (immediate update)"},
        {3.0f, 1.0f, "🎚️ Background mode multiplier set to: 1.0 (immediate update)"},
        {-1.0f, 0.0f, "🎚️ Background mode multiplier set to: 0.0 (immediate update)"}};
    for (const auto& m : multipliers) {
        SCOPED_TRACE(m.multiplier);
        log.clear();
        engine->setBackgroundModeMultiplier(m.multiplier);
        EXPECT_THAT(log.lines(), ElementsAre(m.line));
        EXPECT_FLOAT_EQ(playedVolume(), gain * m.limited);
    }
}

TEST_F(AudioEngineTest, VoiceVolumeIsGainTimesMasterTimesBackground) {
    // A very quiet key gets the highest gain, 8, times the recommended volume 0.25: 2.0.
    const SoundPack quiet = test::writeSingleFilePack(
        dir("quiet"), {"30"}, {test::keyClick(48000, 2, 4800, 10, 0.004f)}, 100, 0.25);
    engine->loadSoundPack(quiet);
    // The multiplier scales the voice even though nothing else in this test switches a background
    // mode.
    engine->setBackgroundModeMultiplier(0.05f);
    engine->playKeySound("30", true);
    backend->render(1);
    EXPECT_FLOAT_EQ(backend->voiceState(0).volume, 0.07f); // 2.0 x 0.7 x 0.05
}

// A recommended volume beyond what a float holds makes the key's gain infinite; the
// server must get silence from it, never NaN (which it plays as full-scale noise).
TEST_F(AudioEngineTest, AnOverflowingPackVolumeNeverReachesTheOutput) {
    // 1e39 is above the largest finite float, which is the overflow this test needs.
    const SoundPack absurd = test::writeSingleFilePack(
        dir("absurd"), {"30"}, {test::keyClick(48000, 2, 4800, 10, 0.5f)}, 100, 1e39);
    engine->loadSoundPack(absurd);
    engine->playKeySound("30", true);
    const auto out = backend->render(4800);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_THAT(out, testing::Each(0.0f));
    // Loading another pack replaces the infinite gain, so key "15" is heard again above 0.01.
    engine->loadSoundPack(pack); // the next pack plays normally
    engine->playKeySound("15", true);
    const auto next = backend->render(4800);
    EXPECT_GT(*std::max_element(next.begin(), next.end()), 0.01f);
}

// setVolume rescales only voices that hold a sound. Voice 1 is idle and keeps the backend's
// initial 1.0 until a key attaches to it.
TEST_F(AudioEngineTest, VolumeChangesReachPlayingVoicesOnly) {
    engine->loadSoundPack(pack);
    engine->playKeySound("15", true);
    backend->render(10);
    engine->setVolume(0.5);
    backend->render(10);
    EXPECT_FLOAT_EQ(backend->voiceState(0).volume, expected.at("15").outputGain * 0.5f);
    EXPECT_FLOAT_EQ(backend->voiceState(1).volume, 1.0f); // idle: untouched until used
    engine->playKeySound("1", true);
    backend->render(1);
    EXPECT_FLOAT_EQ(backend->voiceState(1).volume, expected.at("1").outputGain * 0.5f);
}

TEST_F(AudioEngineTest, AFailedPackLoadKeepsThePreviousPack) {
    engine->loadSoundPack(pack);
    SoundPack broken = test::writeSingleFilePack(dir("broken"), {"15"},
                                                 {test::keyClick(48000, 2, 4800, 10, 0.5f)}, 100);
    // Overwrites the pack's audio file with text after the pack was written, so its preparation
    // throws during loadSoundPack.
    std::ofstream(dir("broken") / "sound.wav") << "not audio";
    EXPECT_THROW(engine->loadSoundPack(broken), AudioFileError);
    // The failed load leaves the earlier pack current, and key "5" still plays from it.
    EXPECT_EQ(engine->currentSoundPack(), pack);
    engine->playKeySound("5", true);
    backend->render(1);
    EXPECT_TRUE(voiceHolds(0, "5"));
}

TEST_F(AudioEngineTest, SoundsOfAReplacedPackPlayToTheirEnd) {
    engine->loadSoundPack(pack);
    engine->playKeySound("3", true);
    backend->render(100);
    // The address of the sound playing on voice 0 is kept, so the test can check that the same
    // buffer survives the pack change.
    const PcmSound* sounding = backend->voiceState(0).buffer;
    const std::uint32_t length = sounding->frameLength();

    const SoundPack other = test::writeSingleFilePack(
        dir("other"), {"3"}, {test::keyClick(48000, 2, 4800, 10, 0.3f)}, 100);
    engine->loadSoundPack(other);
    backend->render(100);
    // The sound of the earlier pack is not replaced or cut off: the same buffer goes on from 100
    // to 200 frames.
    EXPECT_EQ(backend->voiceState(0).buffer, sounding); // still alive and playing
    EXPECT_EQ(backend->voiceState(0).position, 200u);
    // Rendering the buffer's full length carries the voice past its end, so it becomes idle and
    // gives up the buffer.
    backend->render(length);
    EXPECT_EQ(backend->voiceState(0).buffer, nullptr); // finished, handed back
}

TEST_F(AudioEngineTest, DefaultDeviceChangeRestartsTheOutput) {
    engine->loadSoundPack(pack);
    log.clear();
    // The change is announced from another thread. processEvents runs its handling on the main
    // thread, and advancing by zero runs the restart on the setup queue.
    std::thread([&] { backend->announceDefaultDeviceChange(); }).join();
    QCoreApplication::processEvents(); // the change is handled on the main thread
    clock.advance(0s);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 PulseAudio: Default output device changed",
                            "🔄 Handling audio device change - restarting AudioEngine...",
                            "   Stopped current AudioEngine",
                            "🔄 Attempting to restart AudioEngine...",
                            "✅ AudioEngine restarted successfully"));
    EXPECT_TRUE(backend->isRunning());
}

// stop() silences the playing key, marks the engine unhealthy and removes the device listener. A
// second stop() is accepted.
TEST_F(AudioEngineTest, StopSilencesEverythingAndCanRunTwice) {
    engine->loadSoundPack(pack);
    engine->playKeySound("15", true);
    engine->stop();
    EXPECT_FALSE(backend->isRunning());
    EXPECT_FALSE(engine->isHealthy());
    EXPECT_THAT(backend->render(100), testing::Each(0.0f));
    engine->stop();
    log.clear();
    backend->announceDefaultDeviceChange(); // the listener is gone
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().empty());
}

// The backend offers devices 11, 22 and 33 with 11 as default; 22 and 33 fail to start. A pack is
// loaded, so the engine has sounds during every switch.
class AudioEngineDeviceTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        backend->setDevices({11, 22, 33}, 11);
        backend->setFailingDevices({22, 33});
        engine->loadSoundPack(pack);
        observeFallbacks();
        log.clear();
    }
    // Moves past every fallback check that could still come and what follows it.
    void settle() { clock.advance(1min); }
};

TEST_F(AudioEngineDeviceTest, SwitchesToAWorkingDevice) {
    // The log shows that a leading plus sign is accepted and the device is set as 11. No fallback
    // follows, since 11 starts.
    engine->setOutputDevice("+11");
    settle();
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 Setting output device to ID: +11", "✅ Output device set to ID: 11",
                            "✅ AudioEngine restarted with new output device"));
    EXPECT_EQ(backend->currentDevice(), 11u);
    EXPECT_TRUE(fallbacks.empty());
}

// Device 22 fails on the switch and again on the retry. The fallback check then finds the output
// stopped, returns to the system default (reported as device 0) and restarts there.
TEST_F(AudioEngineDeviceTest, FallsBackToTheDefaultWhenTheDeviceStopsAudio) {
    engine->setOutputDevice("22");
    settle();
    EXPECT_THAT(fallbacks, ElementsAre("22"));
    EXPECT_EQ(backend->currentDevice(), 0u);
    EXPECT_TRUE(backend->isRunning());
    EXPECT_THAT(
        log.lines(),
        ElementsAre("🔊 Setting output device to ID: 22", "✅ Output device set to ID: 22",
                    "❌ Failed to restart AudioEngine: The output device 22 could not be "
                    "started",
                    "❌ Failed to restart AudioEngine on retry: The output device 22 could "
                    "not be started",
                    "⚠️ Selected output device stopped audio; returning to system default",
                    "✅ Output device reset to system default",
                    "✅ AudioEngine restarted with new output device"));
}

// The running output rests for the switch pause before the device changes; a failed
// start is retried after the retry delay; the fallback check follows the switch after
// the fallback delay.
TEST_F(AudioEngineDeviceTest, PauseRetryAndFallbackComeAtTheirTimes) {
    // Moves the clock to just before `step` has passed, then to it.
    const auto logsAfter = [&](Clock::Duration step, const char* line) {
        // The line must be missing 1 ms before `step` has passed and present once it has, which
        // pins its time exactly.
        clock.advance(step - 1ms);
        EXPECT_FALSE(log.contains(line)) << line;
        clock.advance(1ms);
        EXPECT_TRUE(log.contains(line)) << line;
    };
    engine->setOutputDevice("22");
    // Advancing by zero runs the switch: the output stops at once, but the device has not changed
    // yet.
    clock.advance(0s);
    EXPECT_FALSE(backend->isRunning());
    EXPECT_EQ(backend->currentDevice(), 0u);
    logsAfter(AudioEngine::deviceSwitchPause, "✅ Output device set to ID: 22");
    logsAfter(AudioEngine::restartRetryDelay,
              "❌ Failed to restart AudioEngine on retry: The output device 22 could not be "
              "started");
    // The fallback check is due outputDeviceFallbackDelay after the device was set.
    // restartRetryDelay of that time has already passed, so only the difference remains.
    logsAfter(AudioEngine::outputDeviceFallbackDelay - AudioEngine::restartRetryDelay,
              "⚠️ Selected output device stopped audio; returning to system default");
    EXPECT_THAT(fallbacks, ElementsAre("22"));
    EXPECT_TRUE(backend->isRunning()); // the output had stopped: no pause this time
    EXPECT_EQ(backend->currentDevice(), 0u);
}

// Both devices fail, but the second switch supersedes the first. Only 33 is reported and the
// warning appears once.
TEST_F(AudioEngineDeviceTest, OnlyTheLatestSwitchCanFallBack) {
    engine->setOutputDevice("22");
    engine->setOutputDevice("33");
    settle();
    EXPECT_THAT(fallbacks, ElementsAre("33"));
    EXPECT_EQ(log.count("⚠️ Selected output device stopped audio"), 1);
}

// An invalid identifier is logged and changes no device, yet it cancels the pending fallback of
// the switch to 22, which stays current.
TEST_F(AudioEngineDeviceTest, AnInvalidIdentifierChangesNothingButSupersedesEarlierSwitches) {
    engine->setOutputDevice("22");
    engine->setOutputDevice("speakers");
    settle();
    EXPECT_TRUE(log.contains("⚠️ Invalid device ID: speakers"));
    EXPECT_TRUE(fallbacks.empty());
    EXPECT_EQ(backend->currentDevice(), 22u);
    // Rejected forms: a negative number, 4294967296 (one past the largest 32-bit unsigned value),
    // an empty string, trailing letters and a doubled sign. Each logs only its warning.
    for (const char* id : {"-1", "4294967296", "", "12a", "++1"}) {
        log.clear();
        engine->setOutputDevice(id);
        settle();
        EXPECT_THAT(log.lines(), ElementsAre(std::string("⚠️ Invalid device ID: ") + id));
    }
}

// Setting the unknown device fails with the backend's status. The engine restarts on its previous
// device, and no fallback follows because the output runs.
TEST_F(AudioEngineDeviceTest, AnUnknownDeviceIsReportedWithItsStatus) {
    engine->setOutputDevice("44");
    settle();
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 Setting output device to ID: 44",
                            "⚠️ Failed to set output device: 5 (PulseAudio status: 5)",
                            "✅ AudioEngine restarted (device setting may have failed)"));
    EXPECT_TRUE(fallbacks.empty()); // the output runs again, on the previous device
}

TEST_F(AudioEngineDeviceTest, SystemDefaultFollowsTheDefaultDevice) {
    engine->setOutputDevice("22");
    // "System Default" is resolved to the backend's default, device 11. It supersedes the fallback
    // of the switch to 22.
    engine->setOutputDevice("System Default");
    settle();
    EXPECT_TRUE(fallbacks.empty());
    EXPECT_EQ(backend->currentDevice(), 0u);
    // The retry of the failed switch to 22 comes after the switch to the default and
    // finds the output running.
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 Setting output device to ID: 22", "✅ Output device set to ID: 22",
                            "❌ Failed to restart AudioEngine: The output device 22 could not be "
                            "started",
                            "🔊 Setting output device to system default",
                            "   Using system default device ID: 11",
                            "✅ Output device reset to system default",
                            "✅ AudioEngine restarted with new output device",
                            "✅ AudioEngine restarted on retry"));

    // With no default device offered, the switch logs that it goes on without one.
    backend->setDevices({11}, std::nullopt);
    log.clear();
    engine->setOutputDevice("System Default");
    settle();
    EXPECT_TRUE(log.contains("⚠️ Could not get system default device, using nil"));
}

TEST_F(AudioEngineDeviceTest, SwitchingDoesNotStartAStoppedEngineWithoutSounds) {
    // A fresh engine with no pack loaded. Advancing by zero lets the setup queue start its output,
    // which stop() then ends.
    engine.reset();
    createEngine();
    backend->setDevices({11}, 11);
    clock.advance(0s);
    ASSERT_TRUE(backend->isRunning());
    engine->stop();
    log.clear();
    // The switch sets the device but does not restart a stopped output. The fallback check
    // therefore treats it as stopped audio and resets to the default, still without a restart
    // line.
    engine->setOutputDevice("11");
    settle();
    EXPECT_FALSE(backend->isRunning());
    // A stopped output counts as a device that stopped audio.
    EXPECT_THAT(
        log.lines(),
        ElementsAre("🔊 Setting output device to ID: 11", "✅ Output device set to ID: 11",
                    "⚠️ Selected output device stopped audio; returning to system default",
                    "✅ Output device reset to system default"));
    EXPECT_THAT(fallbacks, ElementsAre("11"));
}

// After the pause the device is set and the retry and fallback timers are pending. Destroying the
// engine must cancel them, so later clock time logs nothing and no timer stays registered.
TEST_F(AudioEngineDeviceTest, DestroyingTheEngineDropsItsPendingChecks) {
    engine->setOutputDevice("22");
    clock.advance(AudioEngine::deviceSwitchPause);
    ASSERT_TRUE(log.contains("✅ Output device set to ID: 22"));
    engine.reset();
    log.clear();
    settle();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(fallbacks.empty());
    EXPECT_EQ(clock.activeTimerCount(), 0u);
}

// Key "36" (J) has a press and a release sound, key "37" (K) only a press; a second pack
// has no release sound at all. Key events come through the key capture, as in the app.
class AudioEngineReleaseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        const auto path = [&](const char* name) {
            return fs::path(temp.path().toStdString()) / name;
        };
        // Each file has its own amplitude and pitch, so voices() can name every held buffer.
        const std::map<std::string, test::Signal> files = {
            {"press.wav", test::keyClick(48000, 2, 4800, 10, 0.3f, 1500.0f)},
            {"release.wav", test::keyClick(48000, 2, 2400, 10, 0.2f, 4000.0f)},
            {"other.wav", test::keyClick(48000, 2, 4800, 10, 0.25f, 900.0f)}};
        withReleases = test::writeMultiFilePack(
            path("releases"), {{"36", "press.wav"}, {"36-up", "release.wav"}, {"37", "other.wav"}},
            files);
        withoutReleases = test::writeMultiFilePack(
            path("presses"), {{"36", "press.wav"}, {"37", "other.wav"}}, files);
        // Only the pack with releases is prepared here. The pack without releases uses the same
        // press files, and the cases below expect its buffers to match the same names "36" and
        // "37".
        expected = KeySoundPreparation::prepare(withReleases, OfflineAudioBackend::defaultFormat);
        auto offline = std::make_unique<OfflineAudioBackend>();
        backend = offline.get();
        engine = std::make_unique<AudioEngine>(std::move(offline), notifications, clock);
        engine->loadSoundPack(withReleases);
        // The lambda reads `engine` at each event, so the engines that later tests build in place
        // of this one receive the events too.
        QObject::connect(
            &monitor, &KeyboardMonitor::keyEvent,
            [this](std::string_view id, bool isDown) { engine->playKeySound(id, isDown); });
        monitor.startMonitoring();
        log.clear();
    }

    // Raw key values for which the translator yields no event are not delivered to the monitor.
    void evdev(int code, int value) {
        if (const auto event = translator.translate(1, code, value))
            source.deliver(*event);
    }
    void tap(int code) {
        evdev(code, KeyEventTranslator::press);
        evdev(code, KeyEventTranslator::release);
    }
    // The sound each voice holds, by its name in the pack ("" for none), after the
    // audio side has taken the commands.
    std::vector<std::string> voices() {
        // One rendered frame lets the audio side take pending commands before the voices are read.
        backend->render(1);
        std::vector<std::string> held;
        for (int v = 0; v < AudioEngine::maxConcurrentSounds; ++v) {
            const PcmSound* buffer = backend->voiceState(v).buffer;
            std::string name;
            // Each held buffer is compared by content with every prepared sound. An idle voice, or
            // one that matches none, is named "".
            for (const auto& [key, sound] : expected) {
                if (buffer && *buffer == *sound.buffer)
                    name = key;
            }
            held.push_back(name);
        }
        return held;
    }

    QTemporaryDir temp;
    LogCapture log;
    test::ManualClock clock;
    NotificationCenter notifications;
    SoundPack withReleases, withoutReleases;
    PreparedKeySounds expected;
    OfflineAudioBackend* backend = nullptr;
    std::unique_ptr<AudioEngine> engine;
    FakeKeyEventSource source;
    FakeInputAccess access;
    // Members are built in declaration order, so `source`, `access`, `notifications` and `clock`
    // already exist when the monitor is built with them.
    KeyboardMonitor monitor{source, access, notifications, clock};
    KeyEventTranslator translator;
};

// The three entries count as two keys and one release sound. A pack without releases logs no
// release line at all.
TEST_F(AudioEngineReleaseTest, LoadingCountsReleaseSoundsApart) {
    engine->loadSoundPack(withReleases);
    EXPECT_THAT(log.lines(),
                testing::IsSupersetOf({"   Prepared keys: 2", "   Release sounds: 1"}));
    log.clear();
    engine->loadSoundPack(withoutReleases);
    EXPECT_TRUE(log.contains("   Prepared keys: 2"));
    EXPECT_FALSE(log.contains("Release sounds"));
}

TEST_F(AudioEngineReleaseTest, AReleasePlaysItsSoundOnlyWhenWantedAndPresent) {
    struct Case {
        const char* name;
        bool wanted;
        bool packHasReleases;
        std::vector<std::string> voices; // after a tap of J and a tap of K
    };
    // With releases on, tapping J gives "36" then "36-up". The release of K adds nothing because K
    // has no release sound, so "37" lands on the third voice.
    const Case cases[] = {
        {"off", false, true, {"36", "37", "", "", "", "", "", "", "", ""}},
        {"on", true, true, {"36", "36-up", "37", "", "", "", "", "", "", ""}},
        {"on, pack without releases", true, false, {"36", "37", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto offline = std::make_unique<OfflineAudioBackend>();
        backend = offline.get();
        // A new engine for each case restarts the rotation at voice 0. The monitor's connection
        // reaches it through `engine`.
        engine = std::make_unique<AudioEngine>(std::move(offline), notifications, clock);
        engine->loadSoundPack(c.packHasReleases ? withReleases : withoutReleases);
        engine->setPlayKeyReleaseSounds(c.wanted);
        log.clear();
        tap(KEY_J);
        tap(KEY_K);
        EXPECT_EQ(voices(), c.voices);
        // A missing release sound is no missing key: nothing is logged for it.
        EXPECT_TRUE(log.lines().empty());
    }
}

// Twenty auto-repeat events attach no sound after the first press. Only the real release adds
// "36-up".
TEST_F(AudioEngineReleaseTest, AutoRepeatPlaysNoReleaseSound) {
    engine->setPlayKeyReleaseSounds(true);
    evdev(KEY_J, KeyEventTranslator::press);
    for (int i = 0; i < 20; ++i)
        evdev(KEY_J, KeyEventTranslator::autoRepeat);
    EXPECT_THAT(voices(), ElementsAre("36", "", "", "", "", "", "", "", "", ""));
    evdev(KEY_J, KeyEventTranslator::release);
    EXPECT_THAT(voices(), ElementsAre("36", "36-up", "", "", "", "", "", "", "", ""));
}

// Five taps fill all ten voices with alternating press and release sounds, and K's press wraps to
// voice 0.
TEST_F(AudioEngineReleaseTest, ReleasesShareTheTenVoiceRotation) {
    engine->setPlayKeyReleaseSounds(true);
    for (int i = 0; i < 5; ++i)
        tap(KEY_J);
    EXPECT_THAT(voices(), ElementsAre("36", "36-up", "36", "36-up", "36", "36-up", "36", "36-up",
                                      "36", "36-up"));
    // The eleventh sound takes the first voice.
    evdev(KEY_K, KeyEventTranslator::press);
    EXPECT_EQ(voices()[0], "37");
    // Its gain is the release sound's own.
    EXPECT_FLOAT_EQ(backend->voiceState(1).volume, expected.at("36-up").outputGain * 0.7f);
}

// Positions of the rising zero crossings of the left channel, between samples.
std::vector<double> risingCrossings(const std::vector<float>& stereo) {
    std::vector<double> at;
    for (std::size_t f = 1; f < stereo.size() / 2; ++f) {
        const float a = stereo[2 * (f - 1)];
        const float b = stereo[2 * f];
        if (a < 0 && b >= 0)
            at.push_back(static_cast<double>(f - 1) + a / (a - b));
    }
    return at;
}

// Largest absolute sample value; 0 for an empty vector.
double peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST_F(AudioEngineReleaseTest, VariedKeystrokesChangePitchAndLevelWithinTheirBounds) {
    // The sound of J as prepared, without variation: the reference.
    tap(KEY_J);
    const auto reference = backend->render(2400);
    const auto referenceCrossings = risingCrossings(reference);
    ASSERT_GT(referenceCrossings.size(), 20u);
    // Mean spacing of the crossings. For example, ten crossings running from 10.0 to 100.0 give a
    // period of 90 / 9 = 10 frames.
    const double referencePeriod = (referenceCrossings.back() - referenceCrossings.front()) /
                                   static_cast<double>(referenceCrossings.size() - 1);
    backend->render(4800); // let it end

    engine->setVaryKeystrokes(true);
    std::vector<double> ratios;
    for (int i = 0; i < 8; ++i) {
        evdev(KEY_J, KeyEventTranslator::press);
        const auto out = backend->render(2400);
        const auto crossings = risingCrossings(out);
        ASSERT_GT(crossings.size(), 20u);
        const double period =
            (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
        // A longer period than the reference gives a ratio below 1, i.e. a lower pitch.
        const double pitch = referencePeriod / period;
        // For example, a peak 1.1 times the reference's gives 20·log10(1.1) ≈ 0.83 dB, inside the
        // bound.
        const double levelDb = 20 * std::log10(peakOf(out) / peakOf(reference));
        EXPECT_GE(pitch, 0.97 - 1e-3) << i;
        EXPECT_LE(pitch, 1.03 + 1e-3) << i;
        EXPECT_GE(levelDb, -1.1) << i;
        EXPECT_LE(levelDb, 1.1) << i;
        ratios.push_back(pitch);
        evdev(KEY_J, KeyEventTranslator::release);
        backend->render(4800);
    }
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    // Eight ratios that are all within 0.005 of each other would mean the pitch was never varied.
    EXPECT_GT(*highest - *lowest, 0.005); // it does vary

    // Off again: the recorded sound, sample for sample.
    engine->setVaryKeystrokes(false);
    tap(KEY_J);
    // With variation off again, the output must equal the reference sample for sample, not just
    // within bounds.
    EXPECT_EQ(backend->render(2400), reference);
}

} // namespace
} // namespace tavik
