// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"
#include "platform/VoiceMixer.h"

#include <array>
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
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace tavik {

// The stream's channel layout for `channels` channels: front left and right first (where
// prepared sounds put a mono or stereo sound), then the others by their usual order.
pa_channel_map keySoundChannelMap(std::uint32_t channels);

// Audio output through PulseAudio (or PipeWire's PulseAudio service), in float32 at the
// default sink's rate and channel count. Two outputs, chosen by server:
//
// - streamPerVoice (PulseAudio): every voice has a playback stream of its own and the
//   server mixes them. A voice's stream is idle (it has played its last sound to the end
//   and waits for data), and the whole new sound goes to its read position in one write,
//   which the server plays at once, rewinding its sink so that the sound is not queued
//   behind anything it has rendered already. Idle streams ask for nothing, so neither
//   Tavik nor the server wakes for them.
// - mixedStream (PipeWire): one stream, since every stream is a node of the server's
//   graph that costs it work at every cycle. On each press, what is still to play of the
//   last mix (placed by the time since it was written) with the new sound added goes to
//   the stream's read position, which the server plays from its next cycle however much
//   is queued. A sound still ringing may move by up to a cycle, at the new sound's onset.
//   The mix holds `mixLength` of audio; a longer sound is cut there.
//
// Either way a key press reaches the server's floor, and the target length only sets how
// far ahead the server renders, so it can be long.
//
// The audio thread is libpulse's main loop thread ("tavik-audio"). A play command wakes
// it through an eventfd; it takes the voice commands from the mixer and writes the sounds
// that start. It never locks, allocates or frees in this code.
//
// The stream format is fixed by the first connection and kept across restarts and
// device switches (the server converts for a sink that differs), so prepared sounds
// always match it. When the server goes away the backend reports that it is not
// running; start() then connects anew.
class PulseAudioBackend : public AudioBackend {
public:
    static constexpr std::chrono::microseconds targetLatency{100000};

    static constexpr std::chrono::milliseconds mixLength{2000};

    enum class Output { streamPerVoice, mixedStream };

    // `server`: the server address; empty means libpulse's default (PULSE_SERVER or the
    // session's server). A server is never started on demand. `output`: none chooses it
    // at every connection, mixedStream where the server's name says PipeWire;
    // TAVIK_PULSE_OUTPUT=mixed|streams in the environment overrides that choice.
    explicit PulseAudioBackend(std::string server = {}, std::optional<Output> output = {});
    ~PulseAudioBackend() override;

    int attachVoice() override { return mixer_.attachVoice(); }
    AudioFormat outputFormat() override;
    void start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    void stopVoice(int voice) override;
    void setVoiceVolume(int voice, float volume) override;
    void scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) override;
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

    // How often a stream has run dry: once at the end of every sound, more where the
    // server could not play a sound through.
    std::uint64_t underflowCount() const { return underflows_.load(); }
    // The Linux thread id of the audio thread, 0 before the first connection.
    pid_t audioThread() const { return audioThread_.load(); }
    // The output of the current or last connection.
    Output output() const { return output_.load(); }
    // Voice commands the audio thread has not taken yet.
    std::size_t pendingCommands() const { return mixer_.pendingCommands(); }

private:
    // Under controlMutex_.
    void startStreams(const AudioFormat& format);
    // All of these run with the main loop locked.
    void connectContext();
    void dropContext();
    void dropStreams();
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    bool serverIsPipeWire();
    std::string contextError() const;

    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onUnderflow(pa_stream* stream, void* userdata);
    static void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata);
    void writeStartingSounds();
    void writeSound(int voice);
    void writeMix();
    // Renders away what is left of the voice's sound, so that it does not play late.
    void discardRest(int voice);
    // Control side: wakes the audio thread when a command must be heard now (`urgent`) or
    // the commands pile up.
    void wake(bool urgent);
    pa_stream* connectStream(const std::string& name, const std::string& sink);
    static void onServerEvent(pa_context* context, int type, std::uint32_t index, void* userdata);

    const std::string server_;
    const std::optional<Output> chosenOutput_;
    std::atomic<Output> output_{Output::streamPerVoice};
    VoiceMixer mixer_;
    std::atomic<bool> running_{false};

    // Set by a command that needs the audio thread, cleared by the audio thread before it
    // takes the commands: one eventfd write per wake-up.
    std::atomic<bool> wakePending_{false};
    int wakeFd_ = -1;
    pa_io_event* wakeEvent_ = nullptr;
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
    std::array<pa_stream*, VoiceMixer::maxVoices> streams_{};
    int streamCount_ = 0;
    pa_sample_spec spec_{};
    // Where a sound that cannot be written is rendered away.
    static constexpr std::uint32_t scratchSamples = 1024;
    std::array<float, scratchSamples> scratch_{};
    // The mixed stream's last write, unlimited: mixFrames_ frames, written at mixWritten_.
    // Allocated when the stream connects.
    std::vector<float> mix_;
    std::uint32_t mixFrames_ = 0;
    std::chrono::steady_clock::time_point mixWritten_;
    std::function<void()> listener_;
    std::optional<std::string> knownDefaultSink_; // empty: no default sink
};

} // namespace tavik
