// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorRecorder.h"

#include "Clock.h"

#include <chrono>
#include <cmath>
#include <pulse/pulseaudio.h>
#include <thread>

namespace tavik::e2e {
namespace {
class Lock {
public:
    explicit Lock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};
} // namespace

MonitorRecorder::MonitorRecorder(Options options, std::FILE* audio, std::FILE* chunks)
    : options_(std::move(options)), audio_(audio), chunks_(chunks) {}

MonitorRecorder::~MonitorRecorder() {
    stop();
}

void MonitorRecorder::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->mainloop_, 0);
}

void MonitorRecorder::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<MonitorRecorder*>(self)->mainloop_, 0);
}

void MonitorRecorder::onRead(pa_stream* stream, size_t, void* opaque) {
    auto* self = static_cast<MonitorRecorder*>(opaque);
    const int64_t received = monotonicNs();
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        const size_t frames = bytes / sizeof(float);
        if (data) {
            std::fwrite(data, sizeof(float), frames, self->audio_);
        } else {
            // A hole in the stream: keep the time line by writing silence.
            static const float silence[256] = {};
            for (size_t left = frames; left > 0;) {
                const size_t n = std::min<size_t>(left, 256);
                std::fwrite(silence, sizeof(float), n, self->audio_);
                left -= n;
            }
        }
        self->frames_ += static_cast<int64_t>(frames);
        self->lastReadNs_ = received;
        std::fprintf(self->chunks_, "%lld\t%lld\n", static_cast<long long>(self->frames_),
                     static_cast<long long>(received));
        pa_stream_drop(stream);
    }
}

bool MonitorRecorder::waitUntilReady(pa_stream* stream, std::string& error) {
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            return true;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            error = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
}

bool MonitorRecorder::start(std::string& error) {
    mainloop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tavik-e2e-probe");
    pa_context_set_state_callback(context_, &MonitorRecorder::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
        error = "cannot connect to the sound server";
        return false;
    }
    Lock lock(mainloop_);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(options_.rate), 1};
    const auto bytesFor = [&](double ms) {
        return static_cast<uint32_t>(std::lround(options_.rate * ms / 1000.0)) *
               static_cast<uint32_t>(sizeof(float));
    };

    record_ = pa_stream_new(context_, "monitor recorder", &spec, nullptr);
    pa_stream_set_state_callback(record_, &MonitorRecorder::onStreamState, this);
    pa_stream_set_read_callback(record_, &MonitorRecorder::onRead, this);
    pa_buffer_attr recordAttr{};
    recordAttr.maxlength = static_cast<uint32_t>(-1);
    recordAttr.fragsize = bytesFor(options_.fragmentMs);
    if (pa_stream_connect_record(
            record_, options_.source.c_str(), &recordAttr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0 ||
        !waitUntilReady(record_, error)) {
        error = "cannot record " + options_.source + ": " + error;
        return false;
    }
    grantedFragmentFrames_ = pa_stream_get_buffer_attr(record_)->fragsize / sizeof(float);

    // Reads arrive at the fragment rate once the recording flows; before, they stall.
    constexpr int64_t kSteadyNs = 500'000'000;
    constexpr int64_t kStallNs = 50'000'000;
    const int64_t deadline = monotonicNs() + 10'000'000'000;
    int64_t steadySince = 0;
    for (;;) {
        const int64_t now = monotonicNs();
        if (lastReadNs_ == 0 || now - lastReadNs_ > kStallNs) {
            steadySince = 0;
        } else if (steadySince == 0) {
            steadySince = now;
        } else if (now - steadySince >= kSteadyNs) {
            return true;
        }
        if (now > deadline) {
            error = "the recording of " + options_.source + " does not flow";
            return false;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pa_threaded_mainloop_lock(mainloop_);
    }
}

void MonitorRecorder::stop() {
    if (!mainloop_) {
        return;
    }
    {
        Lock lock(mainloop_);
        if (record_) {
            pa_stream_disconnect(record_);
            pa_stream_unref(record_);
            record_ = nullptr;
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    std::fflush(audio_);
    std::fflush(chunks_);
}

} // namespace tavik::e2e
