// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis of an end-to-end run: where sounds start in the recording of the sink's
// monitor, when each recorded frame was rendered, and which sound belongs to which key
// event. Pure functions over the probe's records; no clocks, files or devices.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavik::e2e {

// How long before the listener's stamp of a key event its sound may start. The listener
// and a target read the same key event from the X server, each when the system schedules
// it, so a target can react before the listener has stamped it: on an idle machine by up
// to 2.5 ms, under load (the listener reads X events late) by up to 21 ms. Key-downs are
// at least 50 ms apart, so the bound still tells one key's sound from the next.
inline constexpr int64_t kEarliestOnsetNs = 25'000'000;

// A key event as the XInput 2 listener received it, on CLOCK_MONOTONIC.
struct KeyEvent {
    int64_t timeNs = 0;
    bool down = true;
    int keycode = 0;
};

// One read from the monitor's record stream: the frame count after the read and the
// CLOCK_MONOTONIC time at which the read callback ran.
struct Chunk {
    int64_t endFrame = 0;
    int64_t receivedNs = 0;
};

// Maps a frame of the recording to the CLOCK_MONOTONIC moment it could first be seen on
// the monitor. The null sink runs on CLOCK_MONOTONIC, so the k-th chunk, ending at frame
// e_k, would ideally arrive at a fixed offset plus e_k / rate; real reads arrive later by
// a delay that varies with scheduling but never goes below that of the fastest delivery.
// The time base follows that lower envelope: a frame is placed at the end of the chunk
// that holds it, plus the smallest (received time - chunk end) among the chunks within
// `windowNs`. So the recorder's own scheduling delays do not add, and a frame is placed
// at most one chunk after its position in the sink's time line. Drift or a dropped
// stretch of the recording moves the envelope only locally.
class TimeBase {
public:
    TimeBase(std::vector<Chunk> chunks, int rate, int64_t windowNs = 1'000'000'000);

    // Undefined for a time base without chunks; see empty().
    int64_t timeOfFrame(int64_t frame) const;
    bool empty() const { return chunks_.empty(); }

    // Receipt delay of each chunk above the envelope, in nanoseconds: how much a
    // time base built from raw receipt times would have added.
    std::vector<int64_t> deliveryJitterNs() const;

private:
    std::vector<Chunk> chunks_;
    std::vector<int64_t> envelope_; // per chunk: the windowed minimum of its offset
    int rate_;
};

struct OnsetParameters {
    int blockFrames = 24;           // 0.5 ms at 48 kHz: resolution of the envelope
    float floor = 1e-3f;            // about -60 dBFS: quieter peaks are no sound
    float riseRatio = 3.0f;         // a new sound rises this much over what sounds
    int baselineFromBlocks = 4;     // the level before a block: its blocks from
    int baselineToBlocks = 12;      //   2 ms to 6 ms earlier
    int refractoryFrames = 12 * 48; // one sound's own transients are not new onsets
    // A rise whose peak over the next `sustainBlocks` stays under `minRelativeLevel`
    // times the loudest block of the last `recentBlocks` is a ripple in a decaying
    // sound, not a new one.
    float minRelativeLevel = 0.1f;
    int sustainBlocks = 10;
    int recentBlocks = 600;
};

// Frames at which a new sound starts: a block whose peak rises over the floor and over
// `riseRatio` times the peak level shortly before it (so a sound that starts while an
// earlier one still rings is found too), and reaches a level comparable to the recent
// sounds. The onset frame is the first sample of the rise that leaves the earlier level.
std::vector<int64_t> detectOnsets(std::span<const float> samples, const OnsetParameters& p);

// The delay between a key-down and its sound, from the key-downs that follow a quiet
// stretch of at least `quietNs` without key events: the first onset after such a
// key-down (from -earliestNs to maxNs) can only be its own. Returns the median of those delays, or
// none without any. (Between regularly typed keys a delay shifted by one event fits
// nearly as well, so the busy stretches can't tell.)
std::optional<int64_t> latencyAfterQuiet(std::span<const KeyEvent> events,
                                         std::span<const int64_t> onsetsNs, int64_t quietNs,
                                         int64_t earliestNs, int64_t maxNs);

// One assignment of onsets to events. Both sequences are in time order and a sound
// never overtakes an earlier one, so the assignment is monotone: it is the one of least
// cost where matching event i with onset j costs |delay - expected| (allowed for delays
// from -earliestNs, the clocks' reading tolerance, to maxNs) and leaving an event or an
// onset unmatched costs `gapNs`.
struct Alignment {
    std::vector<int> onsetOfEvent; // per event: index of its onset, or -1
    std::vector<int> eventOfOnset; // per onset: index of its event, or -1
};
Alignment alignOnsets(std::span<const int64_t> eventsNs, std::span<const int64_t> onsetsNs,
                      int64_t expectedNs, int64_t earliestNs, int64_t maxNs, int64_t gapNs);

// Finds the unmatched onsets that are a second click inside one key's sound rather than
// a sound of their own: some recorded key sounds carry two transients a fixed distance
// apart. `soundOfOnset` names, for each matched onset, the sound played (for example the
// key and whether it went down or up), and is -1 for unmatched onsets. An unmatched
// onset within `windowNs` of a matched one (before or after it: the alignment may have
// taken either transient) is its companion when at least `minSounds` onsets of that
// sound were matched and at least half of them have an unmatched companion at the same
// distance (within `toleranceNs`). Returns, per onset, the index of the matched onset it
// accompanies, or -1.
std::vector<int> findSecondTransients(std::span<const int64_t> onsetsNs,
                                      std::span<const int> soundOfOnset, int64_t windowNs,
                                      int64_t toleranceNs, size_t minSounds);

// Gaps inside sounds: after each onset (a frame index, in order) and before the next one
// or `soundFrames` later, every run of at least `minFrames` samples of exact silence
// that sound above `floor` follows. A sound's own end is silence that nothing follows, so
// it is no gap. Returns the first frame of each gap.
std::vector<int64_t> findDropouts(std::span<const float> samples,
                                  std::span<const int64_t> onsetFrames, int64_t soundFrames,
                                  int64_t minFrames, float floor);

// Median, 95th percentile (nearest rank) and maximum; zeros for no values.
struct Distribution {
    double median = 0;
    double p95 = 0;
    double max = 0;
    size_t count = 0;
};
Distribution distributionOf(std::vector<double> values);

} // namespace tavik::e2e
