// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MonitorRecorder.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <pulse/pulseaudio.h>
#include <thread>

namespace tavik::test {

using namespace std::chrono_literals;

float loudest(const std::vector<float>& samples) {
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& sink) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavik test recorder");
    pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                       nullptr);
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

MonitorRecorder::~MonitorRecorder() {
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

bool MonitorRecorder::waitUntilRecording() {
    return stream_ && waitFor([&] { return captured() > 48000 * 2 / 10; });
}

std::vector<float> MonitorRecorder::stop(float level, std::chrono::milliseconds timeout) {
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

std::vector<float> MonitorRecorder::recordFrames(std::size_t frames,
                                                 std::chrono::milliseconds timeout) {
    if (!waitFor([&] { return captured() >= frames * 2; }, timeout))
        return {};
    pa_threaded_mainloop_lock(loop_);
    std::vector<float> samples = samples_;
    pa_threaded_mainloop_unlock(loop_);
    return samples;
}

bool MonitorRecorder::waitForMoreFrames(std::size_t frames, std::chrono::milliseconds timeout) {
    const std::size_t target = captured() + frames * 2;
    return waitFor([&] { return captured() >= target; }, timeout);
}

std::size_t MonitorRecorder::captured() {
    pa_threaded_mainloop_lock(loop_);
    const std::size_t size = samples_.size();
    pa_threaded_mainloop_unlock(loop_);
    return size;
}

bool MonitorRecorder::waitFor(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            pa_threaded_mainloop_lock(loop_);
            const bool result = done();
            pa_threaded_mainloop_unlock(loop_);
            return result;
        },
        timeout);
}

void MonitorRecorder::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<MonitorRecorder*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
        if (bytes == 0)
            break;
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            self->samples_.insert(self->samples_.end(), samples, samples + bytes / sizeof(float));
        } else {
            self->samples_.resize(self->samples_.size() + bytes / sizeof(float)); // a hole
        }
        pa_stream_drop(stream);
    }
}

} // namespace tavik::test
