// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseSinks.h"

#include <memory>
#include <pulse/pulseaudio.h>

namespace tavik {
namespace {

struct Query {
    PulseSinkSnapshot snapshot;
    int pending = 0;
    bool timedOut = false;
};

void onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
    static_cast<Query*>(userdata)->timedOut = true;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (info && info->default_sink_name)
        query->snapshot.defaultSinkName = info->default_sink_name;
    --query->pending;
}

void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol < 0) {
        query->snapshot.error = pa_strerror(pa_context_errno(context));
        --query->pending;
    } else if (eol > 0) {
        query->snapshot.listed = true;
        --query->pending;
    } else if (info) {
        query->snapshot.sinks.push_back({info->name ? info->name : "",
                                         info->description ? info->description : "",
                                         info->sample_spec.rate, info->sample_spec.channels});
    }
}

} // namespace

std::uint32_t sinkDeviceNumber(std::string_view sinkName) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : sinkName) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

const PulseSink* PulseSinkSnapshot::findByNumber(std::uint32_t deviceNumber) const {
    for (const auto& sink : sinks) {
        if (sinkDeviceNumber(sink.name) == deviceNumber)
            return &sink;
    }
    return nullptr;
}

const PulseSink* PulseSinkSnapshot::defaultSink() const {
    for (const auto& sink : sinks) {
        if (sink.name == defaultSinkName)
            return &sink;
    }
    return nullptr;
}

OutputDeviceList PulseSinkSnapshot::toOutputDeviceList() const {
    OutputDeviceList list;
    list.reachable = connected;
    list.listed = listed;
    for (const auto& sink : sinks)
        list.devices.push_back({sinkDeviceNumber(sink.name), sink.description, sink.channels > 0});
    if (!defaultSinkName.empty())
        list.defaultDevice = sinkDeviceNumber(defaultSinkName);
    return list;
}

PulseSinkSnapshot queryPulseSinks(const std::string& server, std::chrono::milliseconds timeout) {
    Query query;
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(),
                                                                   &pa_mainloop_free);
    if (!loop) {
        query.snapshot.error = "Cannot create a PulseAudio main loop";
        return query.snapshot;
    }
    pa_mainloop_api* api = pa_mainloop_get_api(loop.get());
    pa_context* context = pa_context_new(api, "Tavik");
    if (!context) {
        query.snapshot.error = "Cannot create a PulseAudio context";
        return query.snapshot;
    }

    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &deadline, onTimeout, &query);

    const auto contextGood = [&] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); };
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!query.timedOut && contextGood() &&
               pa_context_get_state(context) != PA_CONTEXT_READY)
            pa_mainloop_iterate(loop.get(), 1, nullptr);
    }
    if (pa_context_get_state(context) == PA_CONTEXT_READY) {
        query.snapshot.connected = true;
        query.pending = 2;
        pa_operation_unref(pa_context_get_server_info(context, onServerInfo, &query));
        pa_operation_unref(pa_context_get_sink_info_list(context, onSinkInfo, &query));
        while (query.pending > 0 && !query.timedOut && contextGood())
            pa_mainloop_iterate(loop.get(), 1, nullptr);
        if (!query.snapshot.listed && query.snapshot.error.empty())
            query.snapshot.error = query.timedOut ? "Timed out" : "Connection lost";
    } else {
        query.snapshot.error =
            query.timedOut ? std::string("Timed out") : pa_strerror(pa_context_errno(context));
    }

    api->time_free(timer);
    pa_context_disconnect(context);
    pa_context_unref(context);
    return query.snapshot;
}

} // namespace tavik
