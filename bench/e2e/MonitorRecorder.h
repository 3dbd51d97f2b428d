// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavik::e2e {

// Records a PulseAudio source (the monitor of the sink the targets play into) as mono
// float32 at `rate`, and plays calibration markers into the sink.
//
// Every read from the record stream appends its samples to `audio` and one line
// "end_frame received_ns" to `chunks`, where received_ns is CLOCK_MONOTONIC at the start
// of the read callback; both files are written on PulseAudio's thread. A marker is a
// short full-scale burst written to an idle playback stream at its current read
// position, so it plays as soon as the sink renders next; its write time goes to
// `markers` as "time_ns".
class MonitorRecorder {
public:
    struct Options {
        std::string source = "@DEFAULT_MONITOR@";
        std::string sink;              // empty: the default sink
        int rate = 48000;
        double fragmentMs = 1.0;       // the record stream's requested fragment size
    };

    MonitorRecorder(Options options, std::FILE* audio, std::FILE* chunks, std::FILE* markers);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Connects to the server from the environment and starts recording; false with
    // `error` set on failure.
    bool start(std::string& error);
    // Opens a marker stream, plays `count` markers `intervalMs` apart and closes the
    // stream again, so that its low latency request does not shape the sink while the
    // targets play. Blocks for the whole sequence.
    bool calibrate(int count, int intervalMs, std::string& error);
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
    std::FILE* markers_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* record_ = nullptr;
    pa_stream* marker_ = nullptr;
    std::vector<float> markerSamples_;
    int64_t frames_ = 0;
    uint32_t grantedFragmentFrames_ = 0;
};

} // namespace tavik::e2e
