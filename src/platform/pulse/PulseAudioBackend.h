// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"
#include "platform/VoiceMixer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <pulse/def.h>
#include <pulse/mainloop-api.h>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tavik {

// Audio output through PulseAudio (or PipeWire's PulseAudio service): one float32
// playback stream at the default sink's rate and channel count, with a 5 ms target
// length, fed by the voice mixer from the stream's write callback on libpulse's main
// loop thread. That thread is the audio thread: the callback never locks, allocates or
// frees in this code.
//
// While nothing sounds the stream sleeps: once the mix has been silent for
// `quietBeforeSleep`, the write callback stops answering the server's requests, the
// stream runs dry and waits for data, and the server plays silence for it without
// waking this process. The next play command wakes the loop through an eventfd; the loop
// writes the mix at the stream's read position, and because the stream had run dry the
// server rewinds the sink and plays it at once. The stream stays connected and uncorked
// throughout, so the sink never counts as idle and is never suspended under a sleeping
// stream.
//
// The stream format is fixed by the first connection and kept across restarts and
// device switches (the server converts for a sink that differs), so prepared sounds
// always match it. When the server goes away the backend reports that it is not
// running; start() then connects anew.
class PulseAudioBackend : public AudioBackend {
public:
    static constexpr std::chrono::microseconds targetLatency{5000};
    static constexpr std::chrono::milliseconds quietBeforeSleep{250};

    // `server`: the server address; empty means libpulse's default (PULSE_SERVER or the
    // session's server). A server is never started on demand.
    explicit PulseAudioBackend(std::string server = {});
    ~PulseAudioBackend() override;

    int attachVoice() override { return mixer_.attachVoice(); }
    AudioFormat outputFormat() override;
    void start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    void stopVoice(int voice) override;
    void setVoiceVolume(int voice, float volume) override;
    void scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) override;
    bool isVoicePlaying(int voice) const override { return mixer_.isVoicePlaying(voice); }
    void playVoice(int voice) override;
    int setCurrentDevice(std::uint32_t device) override;
    std::optional<std::uint32_t> defaultDeviceNumber() override;
    int setDefaultDeviceListener(std::function<void()> listener) override;

    // The stream's latency as the server reports it (audio queued for the stream plus the
    // sink's own latency), and the target length it granted. None while not running.
    // Blocks briefly on the server; for measurements, not for the key path.
    struct Latency {
        std::chrono::microseconds total;
        std::chrono::microseconds grantedTargetLength;
    };
    std::optional<Latency> latency();

    // The stream has stopped feeding the server because nothing sounds.
    bool isAsleep() const { return asleep_.load(); }

private:
    // All of these run with the main loop locked.
    void connectContext();
    void dropContext();
    void dropStream();
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    std::string contextError() const;

    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata);
    void feed(std::size_t bytes, pa_seek_mode_t firstSeek);
    void fallAsleep();
    // Control side: after a command, wakes a sleeping stream when the command must be
    // heard now (`urgent`) or the commands pile up.
    void wakeIfAsleep(bool urgent);
    static void onServerEvent(pa_context* context, int type, std::uint32_t index, void* userdata);

    const std::string server_;
    VoiceMixer mixer_;
    std::atomic<bool> running_{false};

    // Set by the audio thread when it stops feeding the stream; whoever clears it first
    // (a command on the control side, or the audio thread taking it back) wakes it.
    std::atomic<bool> asleep_{false};
    int wakeFd_ = -1;
    pa_io_event* wakeEvent_ = nullptr;

    // Serialises the graph and device operations, which may block on the server.
    std::mutex controlMutex_;
    std::optional<AudioFormat> format_; // fixed once known
    std::string targetSink_;            // empty: follow the default sink

    // Owned by the main loop's lock.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint32_t streamChannels_ = 0;
    std::uint64_t quietFramesToSleep_ = 0;
    // The audio thread's own: it answers the server's requests, and how long the mix
    // has been silent.
    bool feeding_ = true;
    std::uint64_t quietFrames_ = 0;
    std::function<void()> listener_;
    std::string knownDefaultSink_;
};

} // namespace tavik
