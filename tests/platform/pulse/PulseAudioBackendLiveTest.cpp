// SPDX-License-Identifier: GPL-3.0-or-later
// Against real PulseAudio daemons: the one with-services.sh started (PULSE_SERVER), and
// private ones these tests start, kill and start again themselves.
#include "platform/NotificationCenter.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "platform/pulse/PulseSinks.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "services/KeySoundPreparation.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MonitorRecorder.h"
#include "support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gmock/gmock.h>
#include <memory>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using test::loudest;
using test::MonitorRecorder;
using test::waitUntil;

// Backends are made on the heap: the fake stack of AddressSanitizer's use-after-return
// check does not keep the 64-byte alignment of their mixer's command queue.

// A PulseAudio daemon of this test's own, with null sinks, on a socket in `directory`.
class PrivatePulseServer {
public:
    PrivatePulseServer(fs::path directory, QStringList sinks)
        : directory_(std::move(directory)), sinks_(std::move(sinks)) {
        fs::create_directories(directory_ / "runtime");
        fs::permissions(directory_ / "runtime", fs::perms::owner_all);
    }
    ~PrivatePulseServer() { kill(); }

    std::string address() const { return "unix:" + (directory_ / "native").string(); }

    bool start() {
        QStringList arguments = {"--daemonize=no",
                                 "-n",
                                 "--exit-idle-time=-1",
                                 "--use-pid-file=no",
                                 "--disable-shm=yes",
                                 "--log-target=file:" +
                                     QString::fromStdString((directory_ / "pulse.log").string())};
        for (const auto& sink : sinks_)
            arguments << "--load=module-null-sink sink_name=" + sink + " rate=48000";
        arguments << "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                         QString::fromStdString((directory_ / "native").string());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR",
                           QString::fromStdString((directory_ / "runtime").string()));
        environment.insert("HOME", QString::fromStdString(directory_.string()));
        process_.setProcessEnvironment(environment);
        process_.start("pulseaudio", arguments);
        if (!process_.waitForStarted(5000))
            return false;
        return waitUntil([&] { return queryPulseSinks(address()).listed; });
    }

    void kill() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }

private:
    fs::path directory_;
    QStringList sinks_;
    QProcess process_;
};

class PulseAudioLiveTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        pack = test::writeSingleFilePack(
            root() / "pack", {"30", "31"},
            {test::keyClick(44100, 1, 4410, 20, 0.6f), test::keyClick(44100, 1, 4410, 20, 0.4f)},
            100);
    }
    fs::path root() const { return fs::path(temp.path().toStdString()); }

    // Plays key "30" and returns what the sink's monitor heard.
    std::vector<float> recordKeyPress(AudioEngine& engine, const std::string& server,
                                      const std::string& sink,
                                      std::chrono::milliseconds timeout = 3000ms) {
        MonitorRecorder recorder(server, sink);
        EXPECT_TRUE(recorder.waitUntilRecording());
        engine.playKeySound("30", true);
        engine.playKeySound("30", false);
        return recorder.stop(0.05f, timeout);
    }

    QTemporaryDir temp;
    LogCapture log;
    SoundPack pack;
    NotificationCenter notifications;
};

TEST_F(PulseAudioLiveTest, AKilledAndRestartedServerIsRecoveredOnTheNextKeyPress) {
    PrivatePulseServer server(root() / "server", {"tavik_null"});
    ASSERT_TRUE(server.start());
    auto pulse = std::make_unique<PulseAudioBackend>(server.address());
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy()) << testing::PrintToString(log.lines());

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return !backend.isRunning(); }));
    EXPECT_FALSE(engine.isHealthy());

    // With the server gone the restart fails and says so.
    engine.playKeySound("30", true);
    ASSERT_TRUE(waitUntil([&] { return log.contains("User may need to restart the app."); }));
    EXPECT_TRUE(log.contains("❌ Failed to restart AudioEngine: Cannot connect to PulseAudio: "));

    // The server is back: the next key press brings the sound back.
    ASSERT_TRUE(server.start());
    log.clear();
    engine.playKeySound("30", true);
    // Still the outage whose failure was logged: the attempt itself is quiet.
    EXPECT_FALSE(log.contains("⚠️ AudioEngine not running, attempting restart..."));
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ AudioEngine restarted successfully"); }))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(engine.isHealthy());
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_null")), 0.05f);
}

TEST_F(PulseAudioLiveTest, ASinkUnloadedAndLoadedAgainIsHeardFromTheNextKeyPress) {
    PrivatePulseServer server(root() / "server", {"tavik_null"});
    ASSERT_TRUE(server.start());
    auto pulse = std::make_unique<PulseAudioBackend>(server.address());
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy()) << testing::PrintToString(log.lines());
    const auto pactl = [&](const QStringList& arguments) {
        return QProcess::execute(
            "pactl", QStringList{"--server", QString::fromStdString(server.address())} + arguments);
    };

    // The only sink goes away: the stream has nowhere to play.
    ASSERT_EQ(pactl({"unload-module", "module-null-sink"}), 0);
    ASSERT_TRUE(waitUntil([&] {
        return !queryPulseSinks(server.address()).listed ||
               queryPulseSinks(server.address()).sinks.empty();
    }));
    engine.playKeySound("30", true);
    engine.playKeySound("30", false);

    // It is back: from the next key press on, keys are heard again.
    ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=tavik_null", "rate=48000"}), 0);
    engine.playKeySound("31", true); // may restart the engine
    engine.playKeySound("31", false);
    ASSERT_TRUE(waitUntil([&] { return backend.isRunning(); }));
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_null")), 0.05f)
        << testing::PrintToString(log.lines());
}

TEST_F(PulseAudioLiveTest, AServerThatNeverAnswersIsReportedAsSuch) {
    // A socket that accepts connections into its backlog but never speaks.
    const fs::path path = root() / "silent.socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    auto backend = std::make_unique<PulseAudioBackend>("unix:" + path.string());
    try {
        backend->start();
        ADD_FAILURE() << "connected";
    } catch (const AudioBackendError& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("Cannot connect to PulseAudio: "));
        // Not "OK": the connection timed out without an error code.
        EXPECT_THAT(error.what(), testing::EndsWith("no sound server answered (is PulseAudio or "
                                                    "PipeWire running?)"));
    }
    ::close(listener);
}

TEST_F(PulseAudioLiveTest, SinksAreListedChosenAndFollowed) {
    PrivatePulseServer server(root() / "server", {"tavik_null", "tavik_other"});
    ASSERT_TRUE(server.start());
    const auto snapshot = queryPulseSinks(server.address());
    ASSERT_EQ(snapshot.defaultSinkName, "tavik_null");

    const AudioDeviceManager manager(
        [&] { return queryPulseSinks(server.address()).toOutputDeviceList(); });
    const auto devices = manager.getAvailableDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[1].id, std::to_string(sinkDeviceNumber("tavik_null")));
    EXPECT_TRUE(devices[1].isDefault);
    EXPECT_EQ(devices[2].id, std::to_string(sinkDeviceNumber("tavik_other")));
    EXPECT_FALSE(devices[2].isDefault);
    EXPECT_TRUE(log.contains("✅ Found 3 audio output devices"));

    AudioEngine engine(std::make_unique<PulseAudioBackend>(server.address()), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());

    // Chosen: the sound goes to the other sink only.
    engine.setOutputDevice(devices[2].id);
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("✅ AudioEngine restarted with new output device"); }));
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_other")), 0.05f);
    EXPECT_LT(loudest(recordKeyPress(engine, server.address(), "tavik_null", 500ms)), 1e-4f);

    // Back to the default, then the default changes: the output follows it.
    engine.setOutputDevice("System Default");
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ Output device reset to system default"); }));
    QProcess::execute("pactl", {"--server=" + QString::fromStdString(server.address()),
                                "set-default-sink", "tavik_other"});
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("🔊 PulseAudio: Default output device changed"); }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ AudioEngine restarted successfully"); }));
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_other")), 0.05f);
}

// The last sink goes away and another one comes: both changes of the default are
// announced, so the engine moves to the new sink and the next press is heard there.
TEST_F(PulseAudioLiveTest, TheReturnOfADefaultSinkIsAnnounced) {
    PrivatePulseServer server(root() / "server", {"tavik_null"});
    ASSERT_TRUE(server.start());
    auto backend = std::make_unique<PulseAudioBackend>(server.address());
    std::atomic<int> announced{0};
    ASSERT_EQ(backend->setDefaultDeviceListener([&] { ++announced; }), 0);
    backend->outputFormat();
    backend->start();
    const auto pactl = [&](const QStringList& arguments) {
        return QProcess::execute(
            "pactl",
            QStringList{"--server=" + QString::fromStdString(server.address())} + arguments);
    };
    ASSERT_EQ(pactl({"unload-module", "module-null-sink"}), 0);
    ASSERT_TRUE(waitUntil([&] { return announced.load() == 1; }));
    ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=tavik_back"}), 0);
    EXPECT_TRUE(waitUntil([&] { return announced.load() == 2; }));
    EXPECT_EQ(backend->defaultDeviceNumber(), sinkDeviceNumber("tavik_back"));
}

TEST_F(PulseAudioLiveTest, TheStreamReachesALowLatency) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    std::optional<PulseAudioBackend::Latency> latency;
    ASSERT_TRUE(waitUntil([&] { return (latency = backend.latency()).has_value(); }));
    // The server grants a target length of at most what was asked for.
    EXPECT_GT(latency->grantedTargetLength.count(), 0);
    EXPECT_LE(latency->grantedTargetLength, PulseAudioBackend::targetLatency);
}

// A device switch or a change of the default sink stops and starts the output on the
// setup queue while keys go on being pressed on the main thread: the mixer is reset only
// while the audio thread cannot take commands (shown by ThreadSanitizer, which reports a
// race on the voices otherwise).
TEST_F(PulseAudioLiveTest, StopAndStartWhileKeysArePressed) {
    auto backend = std::make_unique<PulseAudioBackend>();
    const AudioFormat format = backend->outputFormat();
    constexpr int voices = AudioEngine::maxConcurrentSounds;
    for (int voice = 0; voice < voices; ++voice)
        ASSERT_EQ(backend->attachVoice(), voice);
    backend->start();
    AudioBuffer samples(format, 480);
    std::fill_n(samples.channel(0), 480, 0.1f);
    samples.setFrameLength(480);
    const auto sound = std::make_shared<const PcmSound>(samples);

    std::atomic<bool> pressing{true};
    std::atomic<int> presses{0};
    std::thread keys([&] {
        for (int voice = 0; pressing.load(); voice = (voice + 1) % voices) {
            backend->stopVoice(voice);
            backend->setVoiceVolume(voice, 0.5f);
            backend->scheduleBuffer(voice, sound);
            backend->playVoice(voice);
            ++presses;
        }
    });
    for (int cycle = 0; cycle < 100; ++cycle) {
        backend->stop();
        ASSERT_FALSE(backend->isRunning());
        backend->start();
    }
    pressing.store(false);
    keys.join();
    EXPECT_GT(presses.load(), 0);
    EXPECT_TRUE(backend->isRunning());
}

// Commands that are not heard (volume changes) wait for the next press, but never so
// many that they would crowd out the next press's own commands.
TEST_F(PulseAudioLiveTest, CommandsPilingUpWakeTheAudioThread) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    // Every voice plays once, so that each volume change sends a command to all of them.
    for (int press = 0; press < AudioEngine::maxConcurrentSounds; ++press)
        engine.playKeySound("30", true);
    ASSERT_TRUE(waitUntil([&] { return backend.pendingCommands() == 0; }));

    engine.setVolume(0.5);
    EXPECT_GT(backend.pendingCommands(), 0u); // a few commands wait for the next press
    // Half the queue's worth wakes the audio thread, which takes them.
    const std::size_t half = VoiceMixer::commandCapacity() / 2;
    const int changes = static_cast<int>(half) / AudioEngine::maxConcurrentSounds;
    for (int change = 0; change < changes; ++change)
        engine.setVolume(0.5 + 0.01 * change);
    EXPECT_TRUE(waitUntil([&] { return backend.pendingCommands() < half; }));
    EXPECT_GT(loudest(recordKeyPress(engine, "", "tavik_null")), 0.05f);
}

// Tavik's stream on the server it plays on, as pactl lists it.
class PulseAudioStreamLiveTest : public PulseAudioLiveTest {
protected:
    std::unique_ptr<PulseAudioBackend> makeBackend(const std::string& server = {}) {
        return std::make_unique<PulseAudioBackend>(server);
    }
};

TEST_F(PulseAudioStreamLiveTest, AKeyPressIsHeardOnTheNullSinkMonitor) {
    auto pulse = makeBackend();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy()) << testing::PrintToString(log.lines());
    EXPECT_EQ(backend.outputFormat(), (AudioFormat{48000, 2})); // the null sink's own format

    MonitorRecorder recorder("", "tavik_null");
    ASSERT_TRUE(recorder.waitUntilRecording());
    const auto silence = recorder.stop(1e-4f, 500ms);
    EXPECT_LT(loudest(silence), 1e-4f); // nothing plays by itself

    const auto heard = recordKeyPress(engine, "", "tavik_null");
    EXPECT_GT(loudest(heard), 0.05f);
    EXPECT_LE(loudest(heard), 1.0f);
}

// Every press writes its sound at the read position of a stream that has run dry: each
// one is heard, the stream runs dry after it (the underflow is counted) and nothing
// restarts.
TEST_F(PulseAudioStreamLiveTest, EachPressIsHeardAndItsStreamRunsDryAfterIt) {
    auto pulse = makeBackend();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    const std::uint64_t before = backend.underflowCount();
    for (std::uint64_t press = 0; press < 3; ++press) {
        MonitorRecorder recorder("", "tavik_null");
        ASSERT_TRUE(recorder.waitUntilRecording());
        engine.playKeySound("30", true);
        EXPECT_GT(loudest(recorder.stop(0.05f, 1000ms)), 0.05f) << "press " << press;
        ASSERT_TRUE(waitUntil([&] { return backend.underflowCount() > before + press; }));
        EXPECT_TRUE(engine.isHealthy());
    }
    EXPECT_FALSE(log.contains("⚠️ AudioEngine not running, attempting restart..."));
}

// A long sound is still playing when the next key sounds: it plays to its end (the mixed
// stream writes what is left of it again, with the new sound added).
TEST_F(PulseAudioStreamLiveTest, ASoundPlaysOnWhenTheNextKeySounds) {
    constexpr int rate = 48000;
    test::Signal tone{rate, 1, std::vector<float>(rate * 4 / 10)}; // 400 ms
    for (std::size_t f = 0; f < tone.samples.size(); ++f)
        tone.samples[f] = 0.6f * std::sin(2.0f * 3.14159265f * 440.0f * f / rate);
    const SoundPack longPack =
        test::writeSingleFilePack(root() / "long", {"40", "41"},
                                  {tone, test::keyClick(rate, 1, rate * 4 / 10, 20, 0.1f)}, 400);
    auto pulse = makeBackend();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(longPack);
    ASSERT_TRUE(engine.isHealthy());

    MonitorRecorder recorder("", "tavik_null");
    ASSERT_TRUE(recorder.waitUntilRecording());
    engine.playKeySound("40", true);
    // The tone is written and has begun to play when the click comes.
    ASSERT_TRUE(waitUntil([&] { return backend.pendingCommands() == 0; }));
    engine.playKeySound("41", true);
    const auto heard = recorder.stop(2.0f, 1000ms); // records the whole second

    // What sounds on the monitor (stereo frames; the null sink's silence is exact): the
    // tone, for its whole length, with the click's short decay inside it.
    const auto loud = [](float sample) { return std::fabs(sample) > 1e-3f; };
    const auto first = std::find_if(heard.begin(), heard.end(), loud);
    const auto last = std::find_if(heard.rbegin(), heard.rend(), loud);
    ASSERT_NE(first, heard.end());

    const auto spanFrames = (std::distance(first, last.base())) / 2;
    EXPECT_GT(spanFrames, rate * 38 / 100) << "the tone was cut";
    EXPECT_LT(spanFrames, rate * 45 / 100);
}

// The thread that writes the sounds to the server neither allocates nor frees for key
// presses, one at a time or overlapping. Counted on that very thread; a change of default
// sink, whose handling there does allocate, shows that the count sees it.
TEST_F(PulseAudioStreamLiveTest, TheAudioThreadNeitherAllocatesNorFreesForKeyPresses) {
    PrivatePulseServer server(root() / "server", {"tavik_null", "tavik_other"});
    ASSERT_TRUE(server.start());
    auto pulse = makeBackend(server.address());
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    ASSERT_NE(backend.audioThread(), 0);

    const std::uint64_t before = backend.underflowCount();
    test::startCountingOnThread(backend.audioThread());
    constexpr std::uint64_t presses = 2 * AudioEngine::maxConcurrentSounds;
    for (std::uint64_t press = 0; press < presses; ++press) {
        engine.playKeySound(press % 2 ? "30" : "31", true);
        ASSERT_TRUE(waitUntil([&] { return backend.underflowCount() > before + press; }));
    }
    // A burst: every press lands while the sounds before it still play, each read at
    // its own rate.
    engine.setVaryKeystrokes(true);
    const std::uint64_t beforeBurst = backend.underflowCount();
    for (int press = 0; press < AudioEngine::maxConcurrentSounds; ++press)
        engine.playKeySound(press % 2 ? "30" : "31", true);
    ASSERT_TRUE(waitUntil(
        [&] { return backend.pendingCommands() == 0 && backend.underflowCount() > beforeBurst; }));
    const auto keyPresses = test::stopCountingOnThread();
    EXPECT_EQ(keyPresses.allocations, 0);
    EXPECT_EQ(keyPresses.releases, 0);

    test::startCountingOnThread(backend.audioThread());
    QProcess::execute("pactl", {"--server=" + QString::fromStdString(server.address()),
                                "set-default-sink", "tavik_other"});
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("🔊 PulseAudio: Default output device changed"); }));
    EXPECT_GT(test::stopCountingOnThread().allocations, 0);
}

// The mix on a float null sink of the server with-services.sh started (PulseAudio or
// PipeWire), whose monitor shows the samples as played, above full scale included.
class PulseAudioMixLiveTest : public PulseAudioLiveTest {
protected:
    static constexpr int rate = 48000;

    void SetUp() override {
        PulseAudioLiveTest::SetUp();
        QProcess pactl;
        pactl.start("pactl", {"load-module", "module-null-sink", "sink_name=tavik_float",
                              "format=float32le", "rate=48000", "channels=2"});
        ASSERT_TRUE(pactl.waitForFinished(5000));
        module = pactl.readAllStandardOutput().trimmed();
        ASSERT_FALSE(module.isEmpty());
        ASSERT_TRUE(waitUntil([] {
            const auto sinks = queryPulseSinks().sinks;
            return std::any_of(sinks.begin(), sinks.end(),
                               [](const PulseSink& sink) { return sink.name == "tavik_float"; });
        }));
    }
    void TearDown() override {
        engine.reset();
        if (!module.isEmpty())
            QProcess::execute("pactl", {"unload-module", module});
    }

    // An engine on the float sink with `sounds` loaded, at full volume.
    void startEngine(const SoundPack& sounds) {
        auto pulse = std::make_unique<PulseAudioBackend>();
        backend = pulse.get();
        engine = std::make_unique<AudioEngine>(std::move(pulse), notifications);
        engine->loadSoundPack(sounds);
        ASSERT_TRUE(engine->isHealthy()) << testing::PrintToString(log.lines());
        engine->setVolume(1.0);
        engine->setOutputDevice(std::to_string(sinkDeviceNumber("tavik_float")));
        ASSERT_TRUE(waitUntil(
            [&] { return log.contains("✅ AudioEngine restarted with new output device"); }));
        prepared = KeySoundPreparation::prepare(sounds, backend->outputFormat());
    }

    // The left channel of a stereo recording.
    static std::vector<float> left(const std::vector<float>& stereo) {
        std::vector<float> samples(stereo.size() / 2);
        for (std::size_t f = 0; f < samples.size(); ++f)
            samples[f] = stereo[2 * f];
        return samples;
    }

    // Presses `key` and waits until its sound has played out.
    void pressAndWaitForTheEnd(const std::string& key) {
        const std::uint64_t before = backend->underflowCount();
        engine->playKeySound(key, true);
        engine->playKeySound(key, false);
        ASSERT_TRUE(waitUntil([&] { return backend->underflowCount() > before; }));
    }

    QString module;
    std::unique_ptr<AudioEngine> engine;
    PulseAudioBackend* backend = nullptr;
    PreparedKeySounds prepared;
};

// The sum is limited: ten loud sounds at once stay below full scale on the monitor.
TEST_F(PulseAudioMixLiveTest, TenOverlappingLoudKeysStayBelowFullScale) {
    std::vector<std::string> keys;
    std::vector<test::Signal> slices;
    for (int k = 0; k < AudioEngine::maxConcurrentSounds; ++k) {
        keys.push_back(std::to_string(30 + k));
        slices.push_back(test::keyClick(rate, 1, rate / 5, 20, 1.0f, 400.0f));
    }
    startEngine(test::writeSingleFilePack(root() / "loud", keys, slices, 200, 1.0));
    MonitorRecorder recorder("", "tavik_float");
    ASSERT_TRUE(recorder.waitUntilRecording());
    for (const auto& key : keys)
        engine->playKeySound(key, true);
    const auto heard = recorder.stop(2.0f, 1000ms);
    // Unlimited, the ten would reach several times full scale.
    EXPECT_GT(loudest(heard), 0.8f);
    EXPECT_LE(loudest(heard), 1.0f);
}

// Every press is heard whole, from its first sample, and the same as every other press:
// each sound on the monitor matches the prepared one, best aligned within 10 ms.
TEST_F(PulseAudioMixLiveTest, TenPressesOfOneKeyAreTenIdenticalWholeSounds) {
    startEngine(pack);
    const AudioBuffer sound = prepared.at("30").buffer->toBuffer();
    const float gain = prepared.at("30").outputGain; // at full master volume
    const std::uint32_t compared = rate * 40 / 1000;
    ASSERT_GE(sound.frameLength(), compared);

    MonitorRecorder recorder("", "tavik_float");
    ASSERT_TRUE(recorder.waitUntilRecording());
    constexpr int presses = 10;
    for (int press = 0; press < presses; ++press)
        pressAndWaitForTheEnd("30");
    const auto heard = left(recorder.stop(10.0f, 500ms));

    // The onsets: the first sample above a tenth of the sound's peak after silence.
    float peak = 0;
    for (std::uint32_t f = 0; f < sound.frameLength(); ++f)
        peak = std::max(peak, std::fabs(sound.channel(0)[f] * gain));
    std::vector<std::size_t> onsets;
    for (std::size_t f = 0; f < heard.size(); ++f) {
        if (std::fabs(heard[f]) > peak / 10) {
            onsets.push_back(f);
            f += sound.frameLength(); // past this sound
        }
    }
    ASSERT_EQ(onsets.size(), std::size_t(presses));
    for (int press = 0; press < presses; ++press) {
        double best = 0;
        for (int lag = -rate / 100; lag <= rate / 100; ++lag) {
            const std::int64_t start = std::int64_t(onsets[press]) + lag;
            if (start < 0 || std::size_t(start) + compared > heard.size())
                continue;
            double dot = 0, heardEnergy = 0, soundEnergy = 0;
            for (std::uint32_t f = 0; f < compared; ++f) {
                const double a = heard[std::size_t(start) + f];
                const double b = sound.channel(0)[f] * gain;
                dot += a * b;
                heardEnergy += a * a;
                soundEnergy += b * b;
            }
            if (heardEnergy > 0 && soundEnergy > 0)
                best = std::max(best, dot / std::sqrt(heardEnergy * soundEnergy));
        }
        EXPECT_GT(best, 0.999) << "press " << press;
    }
}

// A key pressed a while after the stream ran dry sounds at once: each sound follows the
// one before by as much as its press followed the press before, whatever time the
// stream stood still in between, and keys typed on after the pause sound one by one.
TEST_F(PulseAudioMixLiveTest, KeysAfterAPauseSoundAtOnceAndOneByOne) {
    using Clock = std::chrono::steady_clock;
    startEngine(pack);
    const PcmSound& sound = *prepared.at("30").buffer;
    float peak = 0;
    for (std::uint32_t f = 0; f < sound.frameLength(); ++f)
        peak = std::max(peak, std::fabs(sound.sample(0, f) * prepared.at("30").outputGain));

    MonitorRecorder recorder("", "tavik_float");
    ASSERT_TRUE(recorder.waitUntilRecording());
    std::vector<Clock::time_point> pressed;
    const auto press = [&] {
        pressed.push_back(Clock::now());
        engine->playKeySound("30", true);
    };
    const std::size_t soundAndAGap = sound.frameLength() + rate * 30 / 1000;
    for (int pause = 0; pause < 3; ++pause) {
        const std::uint64_t before = backend->underflowCount();
        press();
        ASSERT_TRUE(waitUntil([&] { return backend->underflowCount() > before; }));
        ASSERT_TRUE(recorder.waitForMoreFrames(rate * 3 / 10)); // a pause in the typing
        for (int key = 0; key < 3; ++key) {
            press();
            ASSERT_TRUE(recorder.waitForMoreFrames(soundAndAGap));
        }
    }
    const auto heard = left(recorder.stop(10.0f, 0ms));

    std::vector<std::size_t> onsets;
    for (std::size_t f = 0; f < heard.size(); ++f) {
        if (std::fabs(heard[f]) > peak / 10) {
            onsets.push_back(f);
            f += sound.frameLength();
        }
    }
    ASSERT_EQ(onsets.size(), pressed.size());
    for (std::size_t k = 1; k < onsets.size(); ++k) {
        const double heardGap = double(onsets[k] - onsets[k - 1]) * 1000.0 / rate;
        const double pressGap =
            std::chrono::duration<double, std::milli>(pressed[k] - pressed[k - 1]).count();
        EXPECT_NEAR(heardGap, pressGap, 15.0) << "press " << k;
    }
}

// A ringing tone continues sample for sample when later keys sound over it: the mix
// never steps by more than the tone and the later sounds can change from one sample to
// the next.
TEST_F(PulseAudioMixLiveTest, ALongToneContinuesSmoothlyUnderLaterPresses) {
    // Sines that start at zero and end after whole periods, so that they add no step of
    // their own: a 3 s tone and a quiet 100 ms one.
    const auto sine = [](float amplitude, float frequency, int frames) {
        test::Signal signal{rate, 1, std::vector<float>(std::size_t(frames))};
        for (int f = 0; f < frames; ++f)
            signal.samples[f] = amplitude * std::sin(2.0f * 3.14159265f * frequency * f / rate);
        return signal;
    };
    startEngine(test::writeSingleFilePack(
        root() / "tone", {"40", "41"},
        {sine(0.5f, 440.0f, 3 * rate), sine(0.05f, 100.0f, 3 * rate)}, 3000, 1.0));
    // The largest change between two samples of a sound as played, silence before and
    // after it included.
    const auto largestStep = [](const PcmSound& buffer, float gain) {
        float step = 0;
        float previous = 0;
        for (std::uint32_t f = 0; f <= buffer.frameLength(); ++f) {
            const float sample = f < buffer.frameLength() ? buffer.sample(0, f) : 0.0f;
            step = std::max(step, std::fabs(sample - previous) * gain);
            previous = sample;
        }
        return step;
    };
    constexpr int later = 8;
    const float bound =
        largestStep(*prepared.at("40").buffer, prepared.at("40").outputGain) +
        later * largestStep(*prepared.at("41").buffer, prepared.at("41").outputGain);

    MonitorRecorder recorder("", "tavik_float");
    ASSERT_TRUE(recorder.waitUntilRecording());
    // The later presses come every 300 ms of recorded audio, while the tone plays.
    const std::size_t begin = recorder.recordFrames(0).size() / 2;
    engine->playKeySound("40", true);
    for (int press = 0; press < later; ++press) {
        ASSERT_FALSE(recorder.recordFrames(begin + std::size_t(press + 1) * rate * 3 / 10).empty());
        engine->playKeySound("41", true);
    }
    const auto heard = left(recorder.recordFrames(begin + std::size_t(rate) * 4));
    ASSERT_FALSE(heard.empty());
    float step = 0;
    for (std::size_t f = 1; f < heard.size(); ++f)
        step = std::max(step, std::fabs(heard[f] - heard[f - 1]));
    EXPECT_LE(step, bound * 1.05f);
    // The tone played to its end: its last period is on the monitor, 3 s after its start.
    const auto first = std::find_if(heard.begin(), heard.end(),
                                    [](float sample) { return std::fabs(sample) > 1e-3f; });
    const auto last = std::find_if(heard.rbegin(), heard.rend(),
                                   [](float sample) { return std::fabs(sample) > 1e-3f; });
    ASSERT_NE(first, heard.end());
    EXPECT_GT(std::distance(first, last.base()), rate * 299 / 100);
}

// Keys typed while the sink is suspended are dropped, not kept for when it resumes.
TEST_F(PulseAudioMixLiveTest, KeysTypedIntoASuspendedSinkAreNotHeardAfterItResumes) {
    startEngine(pack);
    pressAndWaitForTheEnd("30"); // the stream has played and waits
    ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "tavik_float", "1"}), 0);
    const bool suspended = waitUntil([] {
        QProcess pactl;
        pactl.start("pactl", {"list", "short", "sinks"});
        pactl.waitForFinished(5000);
        const auto line = pactl.readAllStandardOutput().split('\n');
        return std::any_of(line.begin(), line.end(), [](const QByteArray& l) {
            return l.contains("tavik_float") && l.contains("SUSPENDED");
        });
    });
    // pipewire-pulse (0.3.65) answers suspend-sink with success but suspends only nodes
    // that nothing plays into: the sink goes on running while Tavik's stream is connected,
    // even a stream that has run dry and waits, so there is no suspended sink to type into.
    if (!suspended)
        GTEST_SKIP() << "the server does not suspend a sink that a stream plays into "
                        "(pipewire-pulse suspends idle sinks only)";
    for (int press = 0; press < 3; ++press)
        engine->playKeySound(press % 2 ? "30" : "31", true);
    ASSERT_TRUE(waitUntil([&] { return backend->pendingCommands() == 0; }));

    MonitorRecorder recorder("", "tavik_float");
    ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "tavik_float", "0"}), 0);
    ASSERT_TRUE(recorder.waitUntilRecording());
    EXPECT_LT(loudest(recorder.stop(1e-4f, 500ms)), 1e-4f) << "a stale sound played";

    // Resumed, the next press is heard again.
    MonitorRecorder next("", "tavik_float");
    ASSERT_TRUE(next.waitUntilRecording());
    engine->playKeySound("30", true);
    EXPECT_GT(loudest(next.stop(0.05f, 1000ms)), 0.05f);
}

// The sink in use goes away while another one exists: the output follows the default to
// the other sink, and the keys pressed from then on are heard there.
TEST_F(PulseAudioLiveTest, KeysPressedAfterTheSinkVanishesAreHeardOnAnotherSink) {
    PrivatePulseServer server(root() / "server", {"tavik_a", "tavik_b"});
    ASSERT_TRUE(server.start());
    const QString address = QString::fromStdString(server.address());
    ASSERT_EQ(queryPulseSinks(server.address()).defaultSinkName, "tavik_a");
    AudioEngine engine(std::make_unique<PulseAudioBackend>(server.address()), notifications);
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy()) << testing::PrintToString(log.lines());
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_a")), 0.05f);

    // The module that made sink A.
    QProcess modules;
    modules.start("pactl", {"--server=" + address, "list", "short", "modules"});
    ASSERT_TRUE(modules.waitForFinished(5000));
    QString moduleOfA;
    for (const QByteArray& line : modules.readAllStandardOutput().split('\n')) {
        if (line.contains("sink_name=tavik_a"))
            moduleOfA = QString::fromUtf8(line.split('\t').value(0));
    }
    ASSERT_FALSE(moduleOfA.isEmpty());
    log.clear();
    ASSERT_EQ(QProcess::execute("pactl", {"--server=" + address, "unload-module", moduleOfA}), 0);
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("🔊 PulseAudio: Default output device changed"); }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ AudioEngine restarted successfully"); }))
        << testing::PrintToString(log.lines());
    for (int press = 0; press < 3; ++press)
        EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_b")), 0.05f) << press;
}

// The desktop's mixer shows one entry: the server lists one stream of Tavik's, with the
// application's name, icon and desktop file and its media role.
TEST_F(PulseAudioMixLiveTest, TheServerListsExactlyOneStreamOfTavik) {
    startEngine(pack);
    for (int press = 0; press < AudioEngine::maxConcurrentSounds; ++press)
        engine->playKeySound(press % 2 ? "30" : "31", true);
    ASSERT_TRUE(waitUntil([&] { return backend->pendingCommands() == 0; }));
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    ASSERT_TRUE(pactl.waitForFinished(5000));
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    EXPECT_EQ(listing.count("application.name = \"Tavik\""), 1) << listing.toStdString();
    EXPECT_EQ(listing.count("application.icon_name = \"com.veltrano.tavik\""), 1);
    EXPECT_EQ(listing.count("application.id = \"com.veltrano.tavik\""), 1);
    EXPECT_EQ(listing.count(QString("media.role = \"%1\"").arg(PulseAudioBackend::mediaRole)), 1);
    EXPECT_TRUE(log.contains("🔊 PulseAudio: key sounds play as one mixed stream"))
        << testing::PrintToString(log.lines());
}

// The variable that once chose one stream per voice is refused with a line, whatever it
// says; the output is the same.
TEST_F(PulseAudioLiveTest, AnObsoleteOutputChoiceIsRefusedWithALine) {
    for (const char* value : {"streams", "mixed", "bogus"}) {
        log.clear();
        test::ScopedEnvironment environment("TAVIK_PULSE_OUTPUT", value);
        auto backend = std::make_unique<PulseAudioBackend>();
        backend->start();
        EXPECT_TRUE(backend->isRunning());
        EXPECT_TRUE(log.contains(std::string("⚠️ PulseAudio: TAVIK_PULSE_OUTPUT=") + value +
                                 " is not supported and is ignored: key sounds always play as "
                                 "one mixed stream"))
            << testing::PrintToString(log.lines());
    }
}

} // namespace
} // namespace tavik
