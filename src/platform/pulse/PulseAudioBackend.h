// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"
#include "platform/VoiceMixer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <pulse/channelmap.h>
#include <pulse/def.h>
#include <pulse/mainloop-api.h>
#include <string>
#include <sys/types.h>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tavik {

// The stream's channel layout for `channels` channels: front left and right first (where
// prepared sounds put a mono or stereo sound), then the others by their usual order.
pa_channel_map keySoundChannelMap(std::uint32_t channels);

// Audio output through PulseAudio (or PipeWire's PulseAudio service): the voices are
// mixed here into one float32 playback stream at the default sink's rate and channel
// count, so the desktop's mixer lists one entry and the soft limiter sees the sum.
//
// The stream's frames are numbered by the server's write index, and the mix is a
// function of that number (see VoiceMixer). Between sounds the stream has run dry and
// waits: it asks for nothing, so neither Tavik nor the server wakes for it. A key press
// wakes the audio thread, which takes the voice commands and writes the mix from the
// frame the server plays next:
// - when the stream waits, that is the end of what was written: the server plays it at
//   once, re-rendering what its sink had already rendered of the silence;
// - when it plays, that is the frame the server's clock says is playing now (the read
//   index and sink latency of its last timing report, advanced by the time since), plus
//   a margin that the sink can still rewind to. The queued mix is replaced from there by
//   the same mix with the new sound added, so a ringing sound continues sample for
//   sample.
// The mix is written up to `aheadLength` ahead and extended while anything sounds, so
// sounds of any length play to their end. Sounds that cannot be heard at once (the sink
// is suspended, the stream is gone) are dropped, never played late.
//
// The audio thread is libpulse's main loop thread ("tavik-audio"). On the sound's path
// (wake-ups, refills, timing reports, stream events) it never locks, allocates or frees
// in this code. Only a server event (onServerEvent) allocates: it asks the server for its
// information and, when the default sink changed, keeps the new name and calls the
// default-device listener.
//
// The stream format is fixed by the first connection and kept across restarts and
// device switches (the server converts for a sink that differs), so prepared sounds
// always match it. When the server goes away the backend reports that it is not
// running; start() then connects anew.
class PulseAudioBackend : public AudioBackend {
public:
    // How far ahead the server renders: long, so that it wakes rarely; a sound still
    // starts at once (see above).
    static constexpr std::chrono::microseconds targetLatency{100000};
    // How far ahead of the playing frame the mix is written; extended every half of it.
    static constexpr std::chrono::milliseconds aheadLength{200};
    // How far after the frame the server reads now a sound starts on a stream that plays,
    // so that the write reaches the server before it reads there.
    static constexpr std::chrono::microseconds playingMargin{2000};
    // On PulseAudio, how far after the end of a waiting stream a sound starts until the
    // stream's first timing report gives the sink's latency: see startStream().
    static constexpr std::chrono::microseconds defaultRewindLead{12000};
    // The stream's media.role: see the definition.
    static constexpr const char* mediaRole = "production";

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
    void scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer) override;
    void setVoicePlaybackRate(int voice, float rate) override;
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

    // How often the stream has run dry: once at the end of every sound (or of sounds that
    // overlap), more where the server could not play a sound through.
    std::uint64_t underflowCount() const { return underflows_.load(); }
    // The Linux thread id of the audio thread, 0 before the first connection.
    pid_t audioThread() const { return audioThread_.load(); }
    // Voice commands the audio thread has not taken yet.
    std::size_t pendingCommands() const { return mixer_.pendingCommands(); }

private:
    // Under controlMutex_.
    void startStream(const AudioFormat& format);
    // All of these run with the main loop locked.
    void connectContext();
    void dropContext();
    void dropStream();
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    std::string contextError() const;
    std::string serverName();
    pa_stream* connectStream(const std::string& sink);

    // The audio thread.
    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onUnderflow(pa_stream* stream, void* userdata);
    static void onSuspended(pa_stream* stream, void* userdata);
    static void onMoved(pa_stream* stream, void* userdata);
    static void onTiming(pa_stream* stream, int success, void* userdata);
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata);
    static void onRefill(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    static void onServerEvent(pa_context* context, int type, std::uint32_t index, void* userdata);
    void takeCommands(bool withoutTiming = false);
    std::optional<std::uint64_t> startFrame();
    std::optional<std::uint64_t> readingFrame() const;
    void writeMix(std::uint64_t from, std::uint64_t to);
    bool requestTiming();
    void scheduleRefill();
    bool streamPlays() const;
    std::uint64_t frames(std::chrono::microseconds duration) const;

    // Control side: wakes the audio thread when a command must be heard now (`urgent`) or
    // the commands pile up.
    void wake(bool urgent);

    const std::string server_;
    VoiceMixer mixer_;
    std::atomic<bool> running_{false};

    // Set by a command that needs the audio thread, cleared by the audio thread before it
    // takes the commands: one eventfd write per wake-up.
    std::atomic<bool> wakePending_{false};
    int wakeFd_ = -1;
    pa_io_event* wakeEvent_ = nullptr;
    pa_time_event* refillEvent_ = nullptr;
    std::atomic<std::uint64_t> underflows_{0};
    std::atomic<pid_t> audioThread_{0};
    std::once_flag realtimeRequested_;

    // Serialises the graph and device operations, which may block on the server.
    std::mutex controlMutex_;
    std::optional<AudioFormat> format_; // fixed once known
    std::string targetSink_;            // empty: follow the default sink

    // Owned by the main loop's lock.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};
    bool outputLogged_ = false;
    // The stream's frames: the end of what was written, and the frame the last commands
    // took effect at (nothing before it is written again).
    std::uint64_t written_ = 0;
    std::uint64_t lastStart_ = 0;
    // The stream has played everything written and waits.
    bool drained_ = true;
    // Where a sound written into a waiting stream starts, after its end.
    bool rewindsPartially_ = true;
    std::chrono::microseconds rewindLead_{0};
    // Timing reports asked for and received; the ones asked for before the stream last
    // started from waiting say nothing about its clock.
    std::uint64_t timingRequests_ = 0;
    std::uint64_t timingReplies_ = 0;
    std::uint64_t timingValidFrom_ = 1;
    bool timingValid_ = false;
    // Commands wait for a timing report before they can be placed.
    bool waitingForTiming_ = false;
    std::function<void()> listener_;
    std::optional<std::string> knownDefaultSink_; // empty: no default sink
};

} // namespace tavik
