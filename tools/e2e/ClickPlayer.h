// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavik::e2e {

// Plays a short click into a PulseAudio sink the moment it is asked to, over its own
// connection. The stream starts without a prefill and stays drained between clicks;
// each click is written at the stream's current read position, so it is mixed in at
// the sink's next render. A click is a 1 kHz square burst of 4 ms at 0.9 of full scale:
// its first sample is at full level, so its onset is exact to the sample.
//
// With `whole`, a click is placed as far after the read position as the sink holds
// (its latency as last reported while playing, plus 2 ms; 12 ms before the first report),
// the way Tavik places a sound into a waiting stream on PulseAudio so that no part of it
// is lost to what the sink has already rendered. On PipeWire, which renders no sink
// ahead, a whole click is the plain one, as it is for Tavik.
class ClickPlayer {
public:
    ClickPlayer(std::string clientName, std::string sink = {}, int rate = 48000,
                bool whole = false);
    ~ClickPlayer();
    ClickPlayer(const ClickPlayer&) = delete;
    ClickPlayer& operator=(const ClickPlayer&) = delete;

    bool open(std::string& error);
    // Writes one click and returns the CLOCK_MONOTONIC time of the write.
    int64_t play();
    void close();

private:
    static void onState(void* self);
    const std::vector<float>& ledClick();
    bool runsOnPipeWire();

    std::string clientName_;
    std::string sink_;
    int rate_;
    bool whole_;
    std::vector<float> click_;
    // The click behind `lead` frames of silence, for whole clicks.
    std::vector<float> led_;
    long leadUsec_ = 12000;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

} // namespace tavik::e2e
