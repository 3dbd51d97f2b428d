// SPDX-License-Identifier: GPL-3.0-or-later
// Against real PulseAudio daemons: the one with-services.sh started (PULSE_SERVER), and
// private ones these tests start, kill and start again themselves.
#include "platform/pulse/PulseAudioBackend.h"
#include "platform/pulse/PulseSinks.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gmock/gmock.h>
#include <pulse/pulseaudio.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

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

// Records a sink's monitor as 48 kHz stereo float samples, in this process.
class MonitorRecorder {
public:
    MonitorRecorder(const std::string& server, const std::string& sink) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavik test recorder");
        pa_context_connect(context_, server.empty() ? nullptr : server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_unlock(loop_);
        if (!waitFor([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }))
            return;

        pa_threaded_mainloop_lock(loop_);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
        pa_stream_set_read_callback(stream_, onRead, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
        pa_stream_connect_record(stream_, (sink + ".monitor").c_str(), &attributes,
                                 PA_STREAM_ADJUST_LATENCY);
        pa_threaded_mainloop_unlock(loop_);
    }

    ~MonitorRecorder() {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    // Waits until 100 ms have been recorded, so the recording's start is what came before.
    bool waitUntilRecording() {
        return stream_ && waitFor([&] { return captured() > 48000 * 2 / 10; });
    }

    // Records until a sample above `level` arrives or `timeout` has passed (a sink that
    // was idle may still be draining a long block), then returns everything.
    std::vector<float> stop(float level = 0.05f, std::chrono::milliseconds timeout = 3000ms) {
        waitFor(
            [&] {
                return std::any_of(samples_.begin(), samples_.end(),
                                   [&](float sample) { return std::fabs(sample) > level; });
            },
            timeout);
        pa_threaded_mainloop_lock(loop_);
        std::vector<float> samples = samples_;
        pa_threaded_mainloop_unlock(loop_);
        return samples;
    }

private:
    std::size_t captured() {
        pa_threaded_mainloop_lock(loop_);
        const std::size_t size = samples_.size();
        pa_threaded_mainloop_unlock(loop_);
        return size;
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
        return waitUntil(
            [&] {
                pa_threaded_mainloop_lock(loop_);
                const bool result = done();
                pa_threaded_mainloop_unlock(loop_);
                return result;
            },
            timeout);
    }

    static void onRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<MonitorRecorder*>(userdata);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0)
                break;
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                self->samples_.insert(self->samples_.end(), samples,
                                      samples + bytes / sizeof(float));
            } else {
                self->samples_.resize(self->samples_.size() + bytes / sizeof(float)); // a hole
            }
            pa_stream_drop(stream);
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<float> samples_; // under the loop's lock
};

float loudest(const std::vector<float>& samples) {
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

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

} // namespace
} // namespace tavik
