// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseAudioBackend.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/RealtimeScheduling.h"
#include "platform/pulse/PulseSinks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pulse/pulseaudio.h>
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

// The variable once chose between this output and one stream per voice, which left the
// sum unlimited; a value still set is named in the log, so nobody measures the wrong thing.
void refuseObsoleteOutputChoice() {
    const char* value = std::getenv("TAVIK_PULSE_OUTPUT");
    if (!value)
        return;
    logLine("⚠️ PulseAudio: TAVIK_PULSE_OUTPUT=" + logText(value) +
            " is not supported and is ignored: key sounds always play as one mixed stream");
}

bool isUsableFormat(const PulseSink& sink) {
    return sink.sampleRate > 0 && sink.sampleRate <= PA_RATE_MAX && sink.channels > 0 &&
           sink.channels <= PA_CHANNELS_MAX;
}

// What the desktop's mixer shows for the connection and its stream: the application's
// name and icon, and the desktop file they belong to.
void describeApplication(pa_proplist* properties) {
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavik");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, build::kAppId);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, build::kAppId);
}

} // namespace

pa_channel_map keySoundChannelMap(std::uint32_t channels) {
    pa_channel_map map;
    // The layout that puts front left and right first, as sounds are prepared; the server
    // maps it onto the sink's own layout by position.
    pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
}

PulseAudioBackend::PulseAudioBackend(std::string server) : server_(std::move(server)) {
    refuseObsoleteOutputChoice();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    pa_threaded_mainloop_set_name(loop_, "tavik-audio");
    // The wake-up for a waiting stream and the timer that extends a long mix: registered
    // before the loop runs, so no lock.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0)
        wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, onWake, this);
    refillEvent_ = api->time_new(api, nullptr, onRefill, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        if (wakeEvent_)
            api->io_free(wakeEvent_);
        if (refillEvent_)
            api->time_free(refillEvent_);
        wakeEvent_ = nullptr;
        refillEvent_ = nullptr;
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
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        if (wakeEvent_)
            api->io_free(wakeEvent_);
        if (refillEvent_)
            api->time_free(refillEvent_);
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
        startStream(format);
    }
    std::call_once(realtimeRequested_, [this] {
        const auto result = RealtimeScheduling::request(audioThread_.load());
        logLine("🎚️ PulseAudio: audio thread at " + RealtimeScheduling::describe(result));
    });
}

void PulseAudioBackend::startStream(const AudioFormat& format) {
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

    spec_ = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
             static_cast<std::uint8_t>(format.channelCount)};
    stream_ = connectStream(sink);
    if (!stream_) {
        const std::string error = contextError();
        throw AudioBackendError("Cannot start the PulseAudio stream: " + error);
    }
    const auto state = [this] { return pa_stream_get_state(stream_); };
    if (!waitFor([&] { return state() != PA_STREAM_CREATING; }, connectTimeout) ||
        state() != PA_STREAM_READY) {
        const std::string error = contextError();
        dropStream();
        throw AudioBackendError("Cannot start the PulseAudio stream: " + error);
    }
    // PulseAudio re-renders its sink for a sound written into a waiting stream, but the
    // sink's monitor (and a recording of it) may already have had the start of it as
    // silence: a sound is placed as far after the read position as the sink holds, and
    // is whole. PipeWire renders no sink ahead and plays it from its next cycle.
    const std::string name = serverName();
    rewindsPartially_ = name.find("PipeWire") == std::string::npos;
    rewindLead_ = rewindsPartially_ ? defaultRewindLead : std::chrono::microseconds(0);
    // A new stream numbers its frames from 0 and waits for its first sound.
    written_ = 0;
    lastStart_ = 0;
    drained_ = true;
    timingValid_ = false;
    waitingForTiming_ = false;
    timingRequests_ = 0;
    timingReplies_ = 0;
    timingValidFrom_ = 1;
    running_.store(true);
    if (!std::exchange(outputLogged_, true))
        logLine("🔊 PulseAudio: key sounds play as one mixed stream (\"Key sounds\", " +
                format.description() + ", role " + mediaRole + ") on " + logText(name));
}

// The stream is named by its media name; the desktop's mixer shows the application's.
pa_stream* PulseAudioBackend::connectStream(const std::string& sink) {
    const pa_channel_map map = keySoundChannelMap(spec_.channels);
    pa_proplist* properties = pa_proplist_new();
    describeApplication(properties);
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Key sounds");
    // Not "event": GNOME and KDE fold event streams into their system-sound slider and
    // hide them from the application list, and some servers duck or route events apart.
    // The sounds are the live echo of what the user plays on the keyboard, as an
    // instrument's; no usual policy ducks, corks or moves "production" streams.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, mediaRole);
    pa_stream* stream =
        pa_stream_new_with_proplist(context_, "Key sounds", &spec_, &map, properties);
    pa_proplist_free(properties);
    if (!stream)
        return nullptr;
    pa_stream_set_state_callback(stream, onStreamState, this);
    pa_stream_set_underflow_callback(stream, onUnderflow, this);
    pa_stream_set_suspended_callback(stream, onSuspended, this);
    pa_stream_set_moved_callback(stream, onMoved, this);

    pa_buffer_attr attributes;
    // Room for the mix written ahead (the server's default, seconds of audio).
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(targetLatency.count(), &spec_));
    // A stream that has run dry waits for one frame before it plays again; waiting, it
    // asks for nothing, and written to, it plays at once.
    attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&spec_));
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // The stream's clock is read from timing reports asked for after writes (see
    // readingFrame()); no automatic updates, which would wake the loop while the stream
    // waits.
    if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attributes,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

void PulseAudioBackend::stop() {
    std::lock_guard control(controlMutex_);
    if (!loop_)
        return;
    LoopLock lock(loop_);
    dropStream();
    // Under the loop's lock the audio thread cannot take commands, so it is not a second
    // consumer of the command queue while the voices are cleared.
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

void PulseAudioBackend::scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer) {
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
    pa_operation* operation = nullptr;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        operation = pa_context_move_sink_input_by_name(
            context_, pa_stream_get_index(stream_), sinkName.c_str(),
            [](pa_context*, int success, void* userdata) {
                auto* result = static_cast<Result*>(userdata);
                --result->pending;
                result->success = result->success && success != 0;
                pa_threaded_mainloop_signal(result->loop, 0);
            },
            &result);
        if (!operation)
            result.success = false;
        else
            ++result.pending;
    }
    waitFor([&] { return result.pending == 0; }, connectTimeout);
    if (operation) {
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
    pa_stream* stream = stream_;
    if (!stream || !context_ || pa_stream_get_state(stream) != PA_STREAM_READY)
        return std::nullopt;
    // What the server says about the stream's sink input: audio queued for it plus the sink's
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
    pa_proplist* properties = pa_proplist_new();
    describeApplication(properties);
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tavik", properties);
    pa_proplist_free(properties);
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
    pa_threaded_mainloop_get_api(loop_)->time_restart(refillEvent_, nullptr);
    if (pa_stream* stream = std::exchange(stream_, nullptr)) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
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

// The server's own name, e.g. "pulseaudio" or "PulseAudio (on PipeWire 0.3.65)".
std::string PulseAudioBackend::serverName() {
    struct Answer {
        bool done = false;
        std::string name;
        pa_threaded_mainloop* loop;
    } answer{false, {}, loop_};
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* answer = static_cast<Answer*>(userdata);
            if (info && info->server_name)
                answer->name = std::string(info->server_name) + " " +
                               (info->server_version ? info->server_version : "");
            answer->done = true;
            pa_threaded_mainloop_signal(answer->loop, 0);
        },
        &answer);
    if (!operation)
        return "an unknown server";
    waitFor([&] { return answer.done; }, connectTimeout);
    if (!answer.done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answer.name.empty() ? "an unknown server" : answer.name;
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

// The audio thread, with the loop locked by libpulse. The stream waits from here on only
// when it ran dry at the end of what was written, not at an earlier end that a later
// write has already extended.
void PulseAudioBackend::onUnderflow(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    self->underflows_.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t index = pa_stream_get_underflow_index(stream);
    if (index < 0 ||
        static_cast<std::uint64_t>(index) / pa_frame_size(&self->spec_) >= self->written_)
        self->drained_ = true;
}

// What was written for a sink that is now suspended would play late when it resumes:
// it is replaced by silence, and so is every sound until then.
void PulseAudioBackend::onSuspended(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    if (pa_stream_is_suspended(stream))
        self->mixer_.silence();
    self->timingValid_ = false;
    self->timingValidFrom_ = self->timingRequests_ + 1;
    self->requestTiming();
}

// On another sink the stream keeps its frames but not its clock.
void PulseAudioBackend::onMoved(pa_stream*, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    self->timingValid_ = false;
    self->timingValidFrom_ = self->timingRequests_ + 1;
    self->requestTiming();
}

void PulseAudioBackend::onTiming(pa_stream* stream, int success, void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    if (stream != self->stream_)
        return;
    const bool current = ++self->timingReplies_ >= self->timingValidFrom_;
    if (!current)
        return;
    self->timingValid_ = success != 0;
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing && self->rewindsPartially_ && timing->playing && timing->sink_usec > 0)
        self->rewindLead_ = std::chrono::microseconds(timing->sink_usec) + playingMargin;
    if (pa_stream_is_suspended(stream) && timing && timing->read_index_corrupt == 0 &&
        timing->read_index >= 0) {
        // Silence from where the server stopped reading.
        const std::uint64_t read = std::uint64_t(timing->read_index) / pa_frame_size(&self->spec_);
        self->writeMix(std::min(read, self->written_), self->written_);
        return;
    }
    if (std::exchange(self->waitingForTiming_, false))
        self->takeCommands(success == 0);
}

// The audio thread, woken by a play command or by commands piling up.
void PulseAudioBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                               void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
    // Pairs with the exchange in wake(): a command pushed before it is taken below.
    self->wakePending_.exchange(false);
    if (!self->waitingForTiming_)
        self->takeCommands();
}

bool PulseAudioBackend::streamPlays() const {
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY &&
           !pa_stream_is_suspended(stream_);
}

// Places the pending commands at the frame the server plays next and writes the mix
// from there.
void PulseAudioBackend::takeCommands(bool withoutTiming) {
    if (!streamPlays()) {
        // Nothing can be heard now, and a sound heard later would come too late.
        mixer_.applyCommands(lastStart_);
        mixer_.silence();
        return;
    }
    auto start = startFrame();
    if (!start) {
        if (!withoutTiming && requestTiming()) {
            waitingForTiming_ = true;
            return;
        }
        // No clock to go by: after what is queued, late rather than cut.
        start = std::max(written_, lastStart_);
    }
    // What sounds now continues up to the start, then the commands take effect.
    if (*start > written_)
        writeMix(written_, *start);
    mixer_.applyCommands(*start);
    lastStart_ = *start;
    const std::uint64_t ahead = frames(aheadLength);
    const std::uint64_t end = std::max(std::min(mixer_.soundingUntil(), *start + ahead), written_);
    if (end > *start)
        writeMix(*start, end);
    mixer_.forgetBefore(*start);
    requestTiming();
    scheduleRefill();
}

// The frame where commands taken now take effect, or none until a timing report says
// where the playing stream is.
std::optional<std::uint64_t> PulseAudioBackend::startFrame() {
    if (drained_)
        return std::max(written_ + frames(rewindLead_), lastStart_);
    const auto reading = readingFrame();
    if (!reading)
        return std::nullopt;
    if (*reading >= written_) {
        // The stream ran dry at the end of what was written and stands still there,
        // whatever its underflow report said: PipeWire reports the index rounded down to
        // its own blocks, below the end.
        drained_ = true;
        return std::max(written_ + frames(rewindLead_), lastStart_);
    }
    return std::max(*reading + frames(playingMargin), lastStart_);
}

// The frame the server reads (hands to its sink) now: its last timing report's read
// index, advanced by the time since at the sample rate, as if the stream still played:
// past the end of what was written, it has run dry.
std::optional<std::uint64_t> PulseAudioBackend::readingFrame() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timingValid_ || !timing || timing->read_index_corrupt || timing->read_index < 0)
        return std::nullopt;
    timeval now{};
    pa_gettimeofday(&now);
    const pa_usec_t since = pa_timeval_cmp(&now, &timing->timestamp) > 0
                                ? pa_timeval_diff(&now, &timing->timestamp)
                                : 0;
    return std::uint64_t(timing->read_index) / pa_frame_size(&spec_) +
           (since + timing->transport_usec) * spec_.rate / PA_USEC_PER_SEC;
}

std::uint64_t PulseAudioBackend::frames(std::chrono::microseconds duration) const {
    return std::uint64_t(duration.count()) * spec_.rate / PA_USEC_PER_SEC;
}

// Writes frames [from, to) of the mix at their place in the stream, straight into the
// server's memory.
void PulseAudioBackend::writeMix(std::uint64_t from, std::uint64_t to) {
    const std::size_t frameBytes = pa_frame_size(&spec_);
    while (from < to) {
        void* data = nullptr;
        std::size_t granted = std::size_t(to - from) * frameBytes;
        if (pa_stream_begin_write(stream_, &data, &granted) < 0 || !data)
            break;
        const auto chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(granted / frameBytes, to - from));
        if (chunk == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        mixer_.render(static_cast<float*>(data), from, chunk, spec_.channels);
        if (pa_stream_write(stream_, data, chunk * frameBytes, nullptr,
                            static_cast<std::int64_t>(from * frameBytes), PA_SEEK_ABSOLUTE) < 0)
            break;
        from += chunk;
        if (from <= written_)
            continue;
        written_ = from;
        if (std::exchange(drained_, false)) {
            // Reports asked for before say nothing about the clock of the stream that
            // plays from here.
            timingValid_ = false;
            timingValidFrom_ = timingRequests_ + 1;
        }
    }
}

bool PulseAudioBackend::requestTiming() {
    pa_operation* operation = pa_stream_update_timing_info(stream_, onTiming, this);
    if (!operation)
        return false;
    ++timingRequests_;
    pa_operation_unref(operation);
    return true;
}

// While anything sounds beyond what is written, the mix is extended every half of the
// length written ahead; then the stream runs dry and waits.
void PulseAudioBackend::scheduleRefill() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (mixer_.soundingUntil() <= written_) {
        api->time_restart(refillEvent_, nullptr);
        return;
    }
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, std::chrono::microseconds(aheadLength).count() / 2);
    api->time_restart(refillEvent_, &when);
}

void PulseAudioBackend::onRefill(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* userdata) {
    auto* self = static_cast<PulseAudioBackend*>(userdata);
    if (!self->streamPlays())
        return;
    const std::uint64_t ahead = self->frames(aheadLength);
    const auto reading = self->readingFrame();
    const std::uint64_t target = reading ? *reading + ahead : self->written_ + ahead / 2;
    const std::uint64_t end = std::min(self->mixer_.soundingUntil(), target);
    if (end > self->written_)
        self->writeMix(self->written_, end);
    self->requestTiming();
    self->scheduleRefill();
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
