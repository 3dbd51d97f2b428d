// SPDX-License-Identifier: GPL-3.0-or-later
// Against real PulseAudio daemons: the one with-services.sh started (PULSE_SERVER), and
// private ones these tests start, kill and start again themselves.
#include "platform/pulse/PulseAudioBackend.h"
#include "platform/pulse/PulseSinks.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MonitorRecorder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gmock/gmock.h>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using test::loudest;
using test::MonitorRecorder;
using test::waitUntil;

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
};

TEST_F(PulseAudioLiveTest, AKeyPressIsHeardOnTheNullSinkMonitor) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse));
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

TEST_F(PulseAudioLiveTest, AKilledAndRestartedServerIsRecoveredOnTheNextKeyPress) {
    PrivatePulseServer server(root() / "server", {"tavik_null"});
    ASSERT_TRUE(server.start());
    auto pulse = std::make_unique<PulseAudioBackend>(server.address());
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse));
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
    EXPECT_TRUE(log.contains("⚠️ AudioEngine not running, attempting restart..."));
    ASSERT_TRUE(waitUntil([&] { return log.contains("✅ AudioEngine restarted successfully"); }))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(engine.isHealthy());
    EXPECT_GT(loudest(recordKeyPress(engine, server.address(), "tavik_null")), 0.05f);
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

    PulseAudioBackend backend("unix:" + path.string());
    try {
        backend.start();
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

    AudioEngine engine(std::make_unique<PulseAudioBackend>(server.address()));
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

TEST_F(PulseAudioLiveTest, TheStreamReachesALowLatency) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse));
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    std::optional<PulseAudioBackend::Latency> latency;
    ASSERT_TRUE(waitUntil([&] { return (latency = backend.latency()).has_value(); }));
    // The server grants a target length of at most what was asked for.
    EXPECT_GT(latency->grantedTargetLength.count(), 0);
    EXPECT_LE(latency->grantedTargetLength, PulseAudioBackend::targetLatency);
}

// Quiet, the stream stops being fed but stays connected: the engine still counts as
// healthy, nothing restarts, and the next key press wakes it and is heard.
TEST_F(PulseAudioLiveTest, AQuietStreamSleepsAndTheNextKeyPressWakesIt) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse));
    engine.loadSoundPack(pack);
    ASSERT_TRUE(waitUntil([&] { return backend.isAsleep(); }));
    EXPECT_TRUE(backend.isRunning());
    EXPECT_TRUE(engine.isHealthy());

    for (int press = 0; press < 2; ++press) {
        MonitorRecorder recorder("", "tavik_null");
        ASSERT_TRUE(recorder.waitUntilRecording());
        ASSERT_TRUE(backend.isAsleep());
        engine.playKeySound("30", true);
        EXPECT_FALSE(backend.isAsleep());
        EXPECT_GT(loudest(recorder.stop(0.05f, 1000ms)), 0.05f) << "press " << press;
        // The sound ends and the stream goes back to sleep.
        ASSERT_TRUE(waitUntil([&] { return backend.isAsleep(); }));
        EXPECT_TRUE(engine.isHealthy());
    }
    EXPECT_FALSE(log.contains("⚠️ AudioEngine not running, attempting restart..."));
}

// Commands that are not heard (volume changes) wait for the next press while the stream
// sleeps, but never so many that they would crowd out the next press's own commands.
TEST_F(PulseAudioLiveTest, CommandsPilingUpWhileAsleepWakeTheStream) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    AudioEngine engine(std::move(pulse));
    engine.loadSoundPack(pack);
    ASSERT_TRUE(engine.isHealthy());
    // Every voice plays once, so that each volume change sends a command to all of them.
    for (int press = 0; press < AudioEngine::maxConcurrentSounds; ++press)
        engine.playKeySound("30", true);
    ASSERT_TRUE(waitUntil([&] { return backend.isAsleep(); }));

    engine.setVolume(0.5);
    EXPECT_TRUE(backend.isAsleep()); // a few commands wait
    const int changes =
        static_cast<int>(VoiceMixer::commandCapacity()) / 2 / AudioEngine::maxConcurrentSounds;
    for (int change = 0; change < changes; ++change)
        engine.setVolume(0.5 + 0.01 * change);
    EXPECT_FALSE(backend.isAsleep());
    ASSERT_TRUE(waitUntil([&] { return backend.isAsleep(); }));
    EXPECT_GT(loudest(recordKeyPress(engine, "", "tavik_null")), 0.05f);
}

} // namespace
} // namespace tavik
