// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/WaitUntil.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavik::test {

// The largest absolute sample value.
float loudest(const std::vector<float>& samples);

// Records a PulseAudio sink's monitor as 48 kHz stereo float samples, in this process.
class MonitorRecorder {
public:
    // An empty server means the default one (PULSE_SERVER).
    MonitorRecorder(const std::string& server, const std::string& sink);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until 100 ms have been recorded, so the recording's start is what came before.
    bool waitUntilRecording();
    // Records until a sample above `level` arrives or `timeout` has passed (a sink that
    // was idle may still be draining a long block), then returns everything.
    std::vector<float> stop(float level = 0.05f,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Waits until `frames` frames have been recorded since the start, then returns them
    // all (empty when they do not come within `timeout`).
    std::vector<float>
    recordFrames(std::size_t frames,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

    // Waits until `frames` more frames have been recorded than so far.
    bool waitForMoreFrames(std::size_t frames,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    std::size_t captured();
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    static void onRead(pa_stream* stream, std::size_t, void* userdata);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<float> samples_; // under the loop's lock
};

} // namespace tavik::test
