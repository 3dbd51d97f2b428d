// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClickPlayer.h"

#include "Clock.h"

#include <pulse/pulseaudio.h>

namespace tavik::e2e {
namespace {
constexpr double kClickMs = 4.0;
constexpr float kClickLevel = 0.9f;
} // namespace

ClickPlayer::ClickPlayer(std::string clientName, std::string sink, int rate, bool whole)
    : clientName_(std::move(clientName)), sink_(std::move(sink)), rate_(rate), whole_(whole) {
    const auto frames = static_cast<int>(rate_ * kClickMs / 1000.0);
    for (int i = 0; i < frames; ++i) {
        const bool high = (i * 2000 / rate_) % 2 == 0;
        click_.push_back(high ? kClickLevel : -kClickLevel);
    }
}

ClickPlayer::~ClickPlayer() {
    close();
}

void ClickPlayer::onState(void* self) {
    pa_threaded_mainloop_signal(static_cast<ClickPlayer*>(self)->mainloop_, 0);
}

bool ClickPlayer::open(std::string& error) {
    mainloop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), clientName_.c_str());
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { onState(self); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
        error = "cannot connect to the sound server";
        return false;
    }
    pa_threaded_mainloop_lock(mainloop_);
    pa_context_state_t contextState;
    while ((contextState = pa_context_get_state(context_)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(contextState)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    bool ready = contextState == PA_CONTEXT_READY;
    if (ready && whole_ && runsOnPipeWire()) {
        // PipeWire renders no sink ahead: a click at the read position is whole there.
        whole_ = false;
    }
    if (ready) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate_), 1};
        stream_ = pa_stream_new(context_, "click", &spec, nullptr);
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { onState(self); }, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(click_.size() * sizeof(float));
        attr.prebuf = 0;
        attr.minreq = static_cast<uint32_t>(-1);
        const char* sink = sink_.empty() ? nullptr : sink_.c_str();
        const auto flags =
            whole_ ? pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE)
                   : PA_STREAM_ADJUST_LATENCY;
        ready = pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) == 0;
        pa_stream_state_t streamState;
        while (ready && (streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY) {
            ready = PA_STREAM_IS_GOOD(streamState);
            if (ready) {
                pa_threaded_mainloop_wait(mainloop_);
            }
        }
    }
    if (!ready) {
        error = std::string("cannot open a playback stream: ") +
                pa_strerror(pa_context_errno(context_));
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
}

// With the main loop locked.
bool ClickPlayer::runsOnPipeWire() {
    struct Answer {
        pa_threaded_mainloop* mainloop;
        std::string name;
        bool done = false;
    } answer{mainloop_, {}};
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* answer = static_cast<Answer*>(userdata);
            if (info && info->server_name)
                answer->name = info->server_name;
            answer->done = true;
            pa_threaded_mainloop_signal(answer->mainloop, 0);
        },
        &answer);
    while (operation && !answer.done)
        pa_threaded_mainloop_wait(mainloop_);
    if (operation)
        pa_operation_unref(operation);
    return answer.name.find("PipeWire") != std::string::npos;
}

int64_t ClickPlayer::play() {
    pa_threaded_mainloop_lock(mainloop_);
    const int64_t now = monotonicNs();
    const std::vector<float>& samples = whole_ ? ledClick() : click_;
    pa_stream_write(stream_, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE_ON_READ);
    pa_threaded_mainloop_unlock(mainloop_);
    return now;
}

const std::vector<float>& ClickPlayer::ledClick() {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing && timing->playing && timing->sink_usec > 0)
        leadUsec_ = static_cast<long>(timing->sink_usec) + 2000;
    const auto lead = static_cast<std::size_t>(leadUsec_ * rate_ / 1000000);
    led_.assign(lead, 0.0f);
    led_.insert(led_.end(), click_.begin(), click_.end());
    return led_;
}

void ClickPlayer::close() {
    if (!mainloop_) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

} // namespace tavik::e2e
