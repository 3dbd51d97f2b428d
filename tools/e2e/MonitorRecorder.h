// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavik::e2e {

// Records a PulseAudio source (the monitor of the sink the targets play into) as mono
// float32 at `rate`. Every read from the record stream appends its samples to `audio`
// and one line "end_frame received_ns" to `chunks`, where received_ns is CLOCK_MONOTONIC
// at the start of the read callback; both files are written on PulseAudio's thread.
class MonitorRecorder {
public:
    struct Options {
        std::string source = "@DEFAULT_MONITOR@";
        int rate = 48000;
        double fragmentMs = 1.0; // the record stream's requested fragment size
    };

    MonitorRecorder(Options options, std::FILE* audio, std::FILE* chunks);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Connects to the server from the environment and starts recording; returns once
    // the recording has flowed steadily for half a second (a sink can take a while to
    // settle on the latency the recorder asks for). False with `error` set on failure.
    bool start(std::string& error);
    void stop();

    // The fragment size the server granted, in frames (0 before start()).
    uint32_t grantedFragmentFrames() const { return grantedFragmentFrames_; }

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    bool waitUntilReady(pa_stream* stream, std::string& error);

    Options options_;
    std::FILE* audio_;
    std::FILE* chunks_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* record_ = nullptr;
    int64_t frames_ = 0;
    int64_t lastReadNs_ = 0;
    uint32_t grantedFragmentFrames_ = 0;
};

} // namespace tavik::e2e
