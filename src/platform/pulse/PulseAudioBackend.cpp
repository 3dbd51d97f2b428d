// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseAudioBackend.h"

#include "platform/pulse/PulseSinks.h"

#include <algorithm>
#include <atomic>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

bool isUsableFormat(const PulseSink& sink) {
    return sink.sampleRate > 0 && sink.sampleRate <= PA_RATE_MAX && sink.channels > 0 &&
           sink.channels <= PA_CHANNELS_MAX;
}

} // namespace

PulseAudioBackend::PulseAudioBackend(std::string server) : server_(std::move(server)) {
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
    std::lock_guard control(controlMutex_);
    if (running_.load())
        return;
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
    dropStream();
    // No stream exists now, so nothing renders: stale commands and sounds can go.
    mixer_.reset();
    connectContext();

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                              static_cast<std::uint8_t>(format.channelCount)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, "Key sounds", &spec, &map);
    if (!stream_)
        throw AudioBackendError("Cannot create the PulseAudio stream: " + contextError());
    streamChannels_ = spec.channels;
    quietFramesToSleep_ = static_cast<std::uint64_t>(spec.rate) * quietBeforeSleep.count() / 1000;
    feeding_ = true;
    quietFrames_ = 0;
    asleep_.store(false);
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);

    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(targetLatency.count(), &spec));
    // A stream that runs dry waits for one frame before it plays again. Waiting, it asks
    // for nothing more (a stream that never waits would ask again with every block the
    // sink renders); written to again, it plays at once, and the server rewinds the sink
    // so that the sound is not queued behind the silence already rendered.
    attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&spec));
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // No timing updates: nothing here reads the stream's clock, and they would wake the
    // loop while the stream sleeps.
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    const auto streamState = [this] { return pa_stream_get_state(stream_); };
    if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attributes,
                                   flags, nullptr, nullptr) < 0 ||
        !waitFor(
            [&] { return !PA_STREAM_IS_GOOD(streamState()) || streamState() == PA_STREAM_READY; },
            connectTimeout) ||
        streamState() != PA_STREAM_READY) {
        const std::string error = contextError();
        dropStream();
        throw AudioBackendError("Cannot start the PulseAudio stream: " + error);
    }
    running_.store(true);
}

void PulseAudioBackend::stop() {
    std::lock_guard control(controlMutex_);
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        dropStream();
    }
    mixer_.reset();
}

void PulseAudioBackend::stopVoice(int voice) {
    mixer_.stopVoice(voice);
    wakeIfAsleep(false);
}

void PulseAudioBackend::setVoiceVolume(int voice, float volume) {
    mixer_.setVoiceVolume(voice, volume);
    wakeIfAsleep(false);
}

void PulseAudioBackend::scheduleBuffer(int voice, std::shared_ptr<const AudioBuffer> buffer) {
    mixer_.scheduleBuffer(voice, std::move(buffer));
    wakeIfAsleep(false);
}

void PulseAudioBackend::playVoice(int voice) {
    mixer_.playVoice(voice);
    wakeIfAsleep(true);
}

// Commands that change nothing audible (a stop, a volume, a buffer not yet playing) wait
// in the queue for the next play, so that a key press, which sends all four, wakes the
// stream once its sound can be mixed. Only a queue filling up wakes it early.
void PulseAudioBackend::wakeIfAsleep(bool urgent) {
    if (!urgent && mixer_.pendingCommands() < VoiceMixer::commandCapacity() / 2)
        return;
    // Pairs with the fence in fallAsleep(): either the audio thread sees this command or
    // this thread sees that it sleeps.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!asleep_.exchange(false))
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

    // A running stream moves at once; a stopped one connects to the sink when it starts.
    LoopLock lock(loop_);
    if (!stream_ || !context_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return 0;
    struct Result {
        bool done = false;
        bool success = false;
        pa_threaded_mainloop* loop;
    } result{false, false, loop_};
    pa_operation* operation = pa_context_move_sink_input_by_name(
        context_, pa_stream_get_index(stream_), sinkName.c_str(),
        [](pa_context*, int success, void* userdata) {
            auto* result = static_cast<Result*>(userdata);
            result->done = true;
            result->success = success != 0;
            pa_threaded_mainloop_signal(result->loop, 0);
        },
        &result);
    if (!operation)
        return pa_context_errno(context_);
    waitFor([&] { return result.done; }, connectTimeout);
    if (!result.done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return result.success ? 0 : std::max(pa_context_errno(context_), int(PA_ERR_UNKNOWN));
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
    if (!stream_ || !context_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return std::nullopt;
    // What the server says about our sink input: audio queued for it plus the sink's own
    // latency, as "pactl list sink-inputs" shows them.
    struct Report {
        bool done = false;
        std::optional<pa_usec_t> total;
        pa_threaded_mainloop* loop;
    } report{false, std::nullopt, loop_};
    pa_operation* operation = pa_context_get_sink_input_info(
        context_, pa_stream_get_index(stream_),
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
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
    if (!report.total || !attributes)
        return std::nullopt;
    const pa_usec_t granted =
        pa_bytes_to_usec(attributes->tlength, pa_stream_get_sample_spec(stream_));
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

void PulseAudioBackend::dropStream() {
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    running_.store(false);
}

void PulseAudioBackend::dropContext() {
    dropStream();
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

// The audio thread: fill what the server asks for with the mix, unless asleep.
void PulseAudioBackend::onWrite(pa_stream*, std::size_t bytes, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    if (self->feeding_)
        self->feed(bytes, PA_SEEK_RELATIVE);
}

// The audio thread, woken by a command: a sleeping stream has run dry (or is about to),
// so the mix goes to the read position, which the server plays at once.
void PulseAudioBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                               void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
    if (self->feeding_ || !self->stream_ || pa_stream_get_state(self->stream_) != PA_STREAM_READY)
        return;
    self->feeding_ = true;
    self->quietFrames_ = 0;
    const std::size_t writable = pa_stream_writable_size(self->stream_);
    // Nothing asked for yet: the server asks as it plays what is queued.
    if (writable != static_cast<std::size_t>(-1) && writable > 0)
        self->feed(writable, PA_SEEK_RELATIVE_ON_READ);
}

void PulseAudioBackend::feed(std::size_t bytes, pa_seek_mode_t firstSeek) {
    const std::size_t frameBytes = sizeof(float) * streamChannels_;
    pa_seek_mode_t seek = firstSeek;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t granted = bytes;
        if (pa_stream_begin_write(stream_, &data, &granted) < 0 || !data)
            return;
        granted = std::min(granted, bytes) / frameBytes * frameBytes;
        if (granted == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        const auto frames = static_cast<std::uint32_t>(granted / frameBytes);
        mixer_.render(static_cast<float*>(data), frames, streamChannels_);
        pa_stream_write(stream_, data, granted, nullptr, 0, seek);
        seek = PA_SEEK_RELATIVE;
        bytes -= granted;
        quietFrames_ = mixer_.isQuiet() ? quietFrames_ + frames : 0;
    }
    if (quietFrames_ >= quietFramesToSleep_)
        fallAsleep();
}

void PulseAudioBackend::fallAsleep() {
    asleep_.store(true);
    // Pairs with the fence in wakeIfAsleep(): a command pushed before the control side
    // saw `asleep_` still false is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (mixer_.pendingCommands() == 0) {
        feeding_ = false;
        return;
    }
    // A command came in meanwhile: stay awake. If the control side cleared the flag
    // first, its wake-up finds the stream fed and does nothing.
    asleep_.store(false);
    quietFrames_ = 0;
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
            if (name == self->knownDefaultSink_)
                return;
            const bool firstAnswer = self->knownDefaultSink_.empty();
            self->knownDefaultSink_ = name;
            if (!firstAnswer && self->listener_)
                self->listener_();
        },
        userdata);
    if (operation)
        pa_operation_unref(operation);
}

} // namespace tavik
