// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseAudioBackend.h"

#include "platform/Log.h"
#include "platform/RealtimeScheduling.h"
#include "platform/pulse/PulseSinks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace tavik {
namespace {

constexpr std::chrono::milliseconds connectTimeout{3000};
constexpr AudioFormat fallbackFormat{48000, 2};

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

std::optional<PulseAudioBackend::Output> outputFromEnvironment() {
    const char* value = std::getenv("TAVIK_PULSE_OUTPUT");
    if (!value)
        return std::nullopt;
    const std::string_view name(value);
    if (name == "mixed")
        return PulseAudioBackend::Output::mixedStream;
    if (name == "streams")
        return PulseAudioBackend::Output::streamPerVoice;
    return std::nullopt;
}

// Writes `frames` frames at the stream's read position, in place of whatever was queued
// there, so that the server plays them from its next cycle. `fill(out, offset, count)`
// renders frames [offset, offset + count) straight into the server's memory. Returns the
// frames written.
template <typename Fill>
std::uint32_t writeAtReadPosition(pa_stream* stream, std::uint32_t frames, Fill&& fill) {
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return 0;
    const std::size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    pa_seek_mode_t seek = PA_SEEK_RELATIVE_ON_READ;
    std::uint32_t written = 0;
    while (written < frames) {
        void* data = nullptr;
        std::size_t granted = std::size_t(frames - written) * frameBytes;
        if (pa_stream_begin_write(stream, &data, &granted) < 0 || !data)
            break;
        const auto chunk = static_cast<std::uint32_t>(
            std::min(granted / frameBytes, static_cast<std::size_t>(frames - written)));
        if (chunk == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        fill(static_cast<float*>(data), written, chunk);
        if (pa_stream_write(stream, data, chunk * frameBytes, nullptr, 0, seek) < 0)
            break;
        seek = PA_SEEK_RELATIVE;
        written += chunk;
    }
    return written;
}

bool isUsableFormat(const PulseSink& sink) {
    return sink.sampleRate > 0 && sink.sampleRate <= PA_RATE_MAX && sink.channels > 0 &&
           sink.channels <= PA_CHANNELS_MAX;
}

} // namespace

pa_channel_map keySoundChannelMap(std::uint32_t channels) {
    pa_channel_map map;
    // The layout that puts front left and right first, as sounds are prepared; the server
    // maps it onto the sink's own layout by position.
    pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
}

PulseAudioBackend::PulseAudioBackend(std::string server, std::optional<Output> output)
    : server_(std::move(server)), chosenOutput_(output ? output : outputFromEnvironment()) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    pa_threaded_mainloop_set_name(loop_, "tavik-audio");
    // The wake-up for a sleeping stream: registered before the loop runs, so no lock.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, onWake, this);
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        if (wakeEvent_)
            pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
        wakeEvent_ = nullptr;
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseAudioBackend::~PulseAudioBackend() {
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        dropContext();
        if (wakeEvent_)
            pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

AudioFormat PulseAudioBackend::outputFormat() {
    std::lock_guard control(controlMutex_);
    if (!format_) {
        const auto snapshot = queryPulseSinks(server_);
        const PulseSink* sink = snapshot.defaultSink();
        format_ = sink && isUsableFormat(*sink)
                      ? AudioFormat{static_cast<double>(sink->sampleRate), sink->channels}
                      : fallbackFormat;
    }
    return *format_;
}

void PulseAudioBackend::start() {
    const AudioFormat format = outputFormat();
    {
        std::lock_guard control(controlMutex_);
        if (running_.load())
            return;
        if (const auto underflows = underflows_.exchange(0))
            logLine("🔈 PulseAudio: streams ran dry " + std::to_string(underflows) +
                    " times before this start (once at the end of every sound)");
        startStreams(format);
    }
    std::call_once(realtimeRequested_, [this] {
        const auto result = RealtimeScheduling::request(audioThread_.load());
        logLine("🎚️ PulseAudio: audio thread at " + RealtimeScheduling::describe(result));
    });
}

void PulseAudioBackend::startStreams(const AudioFormat& format) {
    if (!loop_)
        throw AudioBackendError("The PulseAudio main loop could not be created");

    // A chosen sink that has gone away is not waited for: play on the default instead.
    std::string sink = targetSink_;
    if (!sink.empty()) {
        const auto snapshot = queryPulseSinks(server_);
        if (snapshot.listed && std::none_of(snapshot.sinks.begin(), snapshot.sinks.end(),
                                            [&](const PulseSink& s) { return s.name == sink; }))
            sink.clear();
    }

    LoopLock lock(loop_);
    dropStreams();
    // No stream exists now, so nothing renders: stale commands and sounds can go.
    mixer_.reset();
    connectContext();

    spec_ = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
             static_cast<std::uint8_t>(format.channelCount)};
    output_.store(chosenOutput_        ? *chosenOutput_
                  : serverIsPipeWire() ? Output::mixedStream
                                       : Output::streamPerVoice);
    const bool mixed = output_.load() == Output::mixedStream;
    mix_ = std::vector<float>(
        mixed
            ? pa_usec_to_bytes(std::chrono::microseconds(mixLength).count(), &spec_) / sizeof(float)
            : 0);
    mixFrames_ = 0;
    streamCount_ = mixed ? 1 : mixer_.voiceCount();
    for (int voice = 0; voice < streamCount_; ++voice) {
        streams_[voice] = connectStream(
            mixed ? std::string("Key sounds") : "Key sounds " + std::to_string(voice + 1), sink);
        if (!streams_[voice]) {
            const std::string error = contextError();
            dropStreams();
            throw AudioBackendError("Cannot start the PulseAudio stream: " + error);
        }
    }
    const auto settled = [&] {
        return std::all_of(streams_.begin(), streams_.begin() + streamCount_, [](pa_stream* s) {
            return pa_stream_get_state(s) != PA_STREAM_CREATING;
        });
    };
    const bool ready =
        waitFor(settled, connectTimeout) &&
        std::all_of(streams_.begin(), streams_.begin() + streamCount_,
                    [](pa_stream* s) { return pa_stream_get_state(s) == PA_STREAM_READY; });
    if (!ready) {
        const std::string error = contextError();
        dropStreams();
        throw AudioBackendError("Cannot start the PulseAudio stream: " + error);
    }
    running_.store(true);
}

pa_stream* PulseAudioBackend::connectStream(const std::string& name, const std::string& sink) {
    const pa_channel_map map = keySoundChannelMap(spec_.channels);
    pa_stream* stream = pa_stream_new(context_, name.c_str(), &spec_, &map);
    if (!stream)
        return nullptr;
    pa_stream_set_state_callback(stream, onStreamState, this);
    pa_stream_set_underflow_callback(stream, onUnderflow, this);

    pa_buffer_attr attributes;
    // Room for any key sound or mix written whole (the server's default, seconds of audio).
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // How far ahead the server renders: long, so that it wakes rarely. A sound still
    // starts at once, since it is written to an idle stream, which the server rewinds for.
    attributes.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(targetLatency.count(), &spec_));
    // An idle stream waits for one frame before it plays again; waiting, it asks for
    // nothing, and written to, it plays at once. The same holds for the mixed stream
    // between sounds.
    attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&spec_));
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // No timing updates: nothing here reads the stream's clock, and they would wake the
    // loop while every stream is idle.
    if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attributes,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

void PulseAudioBackend::stop() {
    std::lock_guard control(controlMutex_);
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        dropStreams();
    }
    mixer_.reset();
}

void PulseAudioBackend::stopVoice(int voice) {
    mixer_.stopVoice(voice);
    wake(false);
}

void PulseAudioBackend::setVoiceVolume(int voice, float volume) {
    mixer_.setVoiceVolume(voice, volume);
    wake(false);
}

void PulseAudioBackend::scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) {
    mixer_.scheduleBuffer(voice, std::move(buffer));
    wake(false);
}

void PulseAudioBackend::setVoicePlaybackRate(int voice, float rate) {
    mixer_.setVoicePlaybackRate(voice, rate);
    wake(false);
}

void PulseAudioBackend::playVoice(int voice) {
    mixer_.playVoice(voice);
    wake(true);
}

// Commands that change nothing audible (a stop, a volume, a buffer not yet playing) wait
// in the queue for the next play, so that a key press, which sends all four, wakes the
// audio thread once its sound can be written. Only a queue filling up wakes it early.
void PulseAudioBackend::wake(bool urgent) {
    if (!urgent && mixer_.pendingCommands() < VoiceMixer::commandCapacity() / 2)
        return;
    // A wake-up on its way takes this command too: the audio thread clears the flag
    // before it takes the commands.
    if (wakePending_.exchange(true))
        return;
    const std::uint64_t one = 1;
    // A full counter already wakes the loop, so a failed write loses nothing.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

int PulseAudioBackend::setCurrentDevice(std::uint32_t device) {
    std::lock_guard control(controlMutex_);
    const auto snapshot = queryPulseSinks(server_);
    std::string sinkName;
    if (device == 0) {
        targetSink_.clear();
        sinkName = snapshot.defaultSinkName;
    } else {
        if (!snapshot.connected)
            return PA_ERR_CONNECTIONREFUSED;
        if (!snapshot.listed)
            return PA_ERR_UNKNOWN;
        const PulseSink* sink = snapshot.findByNumber(device);
        if (!sink)
            return PA_ERR_NOENTITY;
        targetSink_ = sink->name;
        sinkName = sink->name;
    }
    if (!loop_ || sinkName.empty())
        return 0;

    // Running streams move at once; stopped ones connect to the sink when they start.
    LoopLock lock(loop_);
    if (!running_.load() || !context_)
        return 0;
    struct Result {
        int pending = 0;
        bool success = true;
        pa_threaded_mainloop* loop;
    } result{0, true, loop_};
    std::array<pa_operation*, VoiceMixer::maxVoices> operations{};
    for (int voice = 0; voice < streamCount_; ++voice) {
        if (pa_stream_get_state(streams_[voice]) != PA_STREAM_READY)
            continue;
        operations[voice] = pa_context_move_sink_input_by_name(
            context_, pa_stream_get_index(streams_[voice]), sinkName.c_str(),
            [](pa_context*, int success, void* userdata) {
                auto* result = static_cast<Result*>(userdata);
                --result->pending;
                result->success = result->success && success != 0;
                pa_threaded_mainloop_signal(result->loop, 0);
            },
            &result);
        if (!operations[voice])
            result.success = false;
        else
            ++result.pending;
    }
    waitFor([&] { return result.pending == 0; }, connectTimeout);
    for (pa_operation* operation : operations) {
        if (!operation)
            continue;
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    return result.success && result.pending == 0
               ? 0
               : std::max(pa_context_errno(context_), int(PA_ERR_UNKNOWN));
}

std::optional<std::uint32_t> PulseAudioBackend::defaultDeviceNumber() {
    const auto snapshot = queryPulseSinks(server_);
    if (!snapshot.connected || snapshot.defaultSinkName.empty())
        return std::nullopt;
    return sinkDeviceNumber(snapshot.defaultSinkName);
}

int PulseAudioBackend::setDefaultDeviceListener(std::function<void()> listener) {
    if (!loop_)
        return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    listener_ = std::move(listener);
    return 0;
}

std::optional<PulseAudioBackend::Latency> PulseAudioBackend::latency() {
    if (!loop_)
        return std::nullopt;
    LoopLock lock(loop_);
    pa_stream* stream = streamCount_ > 0 ? streams_[0] : nullptr;
    if (!stream || !context_ || pa_stream_get_state(stream) != PA_STREAM_READY)
        return std::nullopt;
    // What the server says about the first voice's sink input: audio queued for it plus the sink's
    // own latency, as "pactl list sink-inputs" shows them.
    struct Report {
        bool done = false;
        std::optional<pa_usec_t> total;
        pa_threaded_mainloop* loop;
    } report{false, std::nullopt, loop_};
    pa_operation* operation = pa_context_get_sink_input_info(
        context_, pa_stream_get_index(stream),
        [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
            auto* report = static_cast<Report*>(userdata);
            if (info && eol == 0)
                report->total = info->buffer_usec + info->sink_usec;
            else
                report->done = true;
            pa_threaded_mainloop_signal(report->loop, 0);
        },
        &report);
    if (!operation)
        return std::nullopt;
    waitFor([&] { return report.done; }, connectTimeout);
    if (!report.done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream);
    if (!report.total || !attributes)
        return std::nullopt;
    const pa_usec_t granted =
        pa_bytes_to_usec(attributes->tlength, pa_stream_get_sample_spec(stream));
    return Latency{std::chrono::microseconds(*report.total), std::chrono::microseconds(granted)};
}

void PulseAudioBackend::connectContext() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
        return;
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavik");
    if (!context_)
        throw AudioBackendError("Cannot create a PulseAudio context");
    pa_context_set_state_callback(context_, onContextState, this);
    const auto state = [this] { return pa_context_get_state(context_); };
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !waitFor([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; },
                 connectTimeout) ||
        state() != PA_CONTEXT_READY) {
        const std::string error = contextError();
        dropContext();
        throw AudioBackendError("Cannot connect to PulseAudio: " + error);
    }
    // Watch the server's default sink; the first answer only records it.
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
           void* userdata) { onServerEvent(context, type, index, userdata); },
        this);
    if (auto* operation =
            pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(operation);
    onServerEvent(context_, PA_SUBSCRIPTION_EVENT_SERVER, 0, this);
}

void PulseAudioBackend::dropStreams() {
    for (int voice = 0; voice < streamCount_; ++voice) {
        pa_stream* stream = std::exchange(streams_[voice], nullptr);
        if (!stream)
            continue;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    streamCount_ = 0;
    running_.store(false);
}

void PulseAudioBackend::dropContext() {
    dropStreams();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

bool PulseAudioBackend::waitFor(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
    if (done())
        return true;
    struct Wake {
        pa_threaded_mainloop* loop;
        bool expired;
    } wake{loop_, false};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
            auto* wake = static_cast<Wake*>(userdata);
            wake->expired = true;
            pa_threaded_mainloop_signal(wake->loop, 0);
        },
        &wake);
    while (!done() && !wake.expired)
        pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
    return done();
}

bool PulseAudioBackend::serverIsPipeWire() {
    struct Answer {
        bool done = false;
        bool pipeWire = false;
        pa_threaded_mainloop* loop;
    } answer{false, false, loop_};
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* answer = static_cast<Answer*>(userdata);
            // pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
            answer->pipeWire =
                info && info->server_name && std::strstr(info->server_name, "PipeWire");
            answer->done = true;
            pa_threaded_mainloop_signal(answer->loop, 0);
        },
        &answer);
    if (!operation)
        return false;
    waitFor([&] { return answer.done; }, connectTimeout);
    if (!answer.done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answer.pipeWire;
}

std::string PulseAudioBackend::contextError() const {
    if (!context_)
        return "no connection";
    // A connection that timed out or was dropped before the handshake sets no error.
    const int error = pa_context_errno(context_);
    return error == PA_OK ? "no sound server answered (is PulseAudio or PipeWire running?)"
                          : pa_strerror(error);
}

void PulseAudioBackend::onContextState(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    self->audioThread_.store(gettid());
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        self->running_.store(false);
    pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioBackend::onStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        self->running_.store(false);
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// The audio thread, with the loop locked by libpulse. Counting is all it does here.
void PulseAudioBackend::onUnderflow(pa_stream*, void* userdata) {
    static_cast<PulseAudioBackend*>(userdata)->underflows_.fetch_add(1, std::memory_order_relaxed);
}

// The audio thread, woken by a play command or by commands piling up.
void PulseAudioBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                               void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
    // Pairs with the exchange in wake(): a command pushed before it is taken below.
    self->wakePending_.exchange(false);
    self->writeStartingSounds();
}

void PulseAudioBackend::writeStartingSounds() {
    mixer_.applyCommands();
    if (output_.load(std::memory_order_relaxed) == Output::mixedStream) {
        writeMix();
        return;
    }
    for (int voice = 0; voice < streamCount_; ++voice) {
        if (mixer_.startsSound(voice))
            writeSound(voice);
    }
}

// The whole sound goes to the stream's read position: the voice's stream is idle, so the
// server plays it at once.
void PulseAudioBackend::writeSound(int voice) {
    const std::uint32_t channels = spec_.channels;
    writeAtReadPosition(streams_[voice], mixer_.framesToRender(voice),
                        [&](float* out, std::uint32_t, std::uint32_t frames) {
                            mixer_.renderVoice(voice, out, frames, channels);
                        });
    discardRest(voice);
}

// What is still to play of the last mix, with the starting sounds added, goes to the
// stream's read position.
void PulseAudioBackend::writeMix() {
    bool starts = false;
    for (int voice = 0; voice < VoiceMixer::maxVoices; ++voice)
        starts = starts || mixer_.startsSound(voice);
    if (!starts || streamCount_ == 0)
        return;
    const std::uint32_t channels = spec_.channels;
    const auto capacity = static_cast<std::uint32_t>(mix_.size() / channels);

    // What the server has read of the last mix since it was written.
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::min<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - mixWritten_), mixLength);
    const auto played = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        pa_usec_to_bytes(elapsed.count(), &spec_) / pa_frame_size(&spec_), mixFrames_));
    std::copy(mix_.begin() + std::ptrdiff_t(played) * channels,
              mix_.begin() + std::ptrdiff_t(mixFrames_) * channels, mix_.begin());
    std::uint32_t frames = mixFrames_ - played;

    for (int voice = 0; voice < VoiceMixer::maxVoices; ++voice) {
        if (!mixer_.startsSound(voice))
            continue;
        const std::uint32_t length = std::min(mixer_.framesToRender(voice), capacity);
        if (length > frames) {
            std::fill(mix_.begin() + std::ptrdiff_t(frames) * channels,
                      mix_.begin() + std::ptrdiff_t(length) * channels, 0.0f);
            frames = length;
        }
        mixer_.addVoice(voice, mix_.data(), length, channels);
        discardRest(voice);
    }
    mixFrames_ = writeAtReadPosition(
        streams_[0], frames, [&](float* out, std::uint32_t offset, std::uint32_t count) {
            VoiceMixer::limitInto(mix_.data() + offset * channels, out, count * channels);
        });
    mixWritten_ = now;
}

void PulseAudioBackend::discardRest(int voice) {
    const std::uint32_t channels = spec_.channels;
    for (std::uint32_t frames = mixer_.framesToRender(voice); frames > 0;) {
        const std::uint32_t chunk = std::min<std::uint32_t>(frames, scratchSamples / channels);
        mixer_.renderVoice(voice, scratch_.data(), chunk, channels);
        frames -= chunk;
    }
}

void PulseAudioBackend::onServerEvent(pa_context* context, int type, std::uint32_t,
                                      void* userdata) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    auto* operation = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* self = static_cast<PulseAudioBackend*>(userdata);
            if (!info)
                return;
            const std::string name = info->default_sink_name ? info->default_sink_name : "";
            if (self->knownDefaultSink_ && name == *self->knownDefaultSink_)
                return;
            // No default sink (the last one went away) is a state like any other, so the
            // return of one is announced too.
            const bool firstAnswer = !self->knownDefaultSink_;
            self->knownDefaultSink_ = name;
            if (!firstAnswer && self->listener_)
                self->listener_();
        },
        userdata);
    if (operation)
        pa_operation_unref(operation);
}

} // namespace tavik
