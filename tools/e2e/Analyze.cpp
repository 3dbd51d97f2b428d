// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-e2e-analyze: reads the records of tavik-e2e-probe, finds the sound onsets in the
// monitor recording, matches them to the key events and prints the figures of the run
// as "name<TAB>value" lines. Writes the latency of every matched key-down to
// DIR/latencies.tsv ("phase<TAB>latency_ms") and the whole run, event by event (dropouts
// included), to DIR/timeline.tsv.
//   tavik-e2e-analyze DIR [--release-sounds expected|extra] [--max-latency-ms MS]
// With "--release-sounds extra" (the default) an onset that belongs to a key release
// counts as an extra sound; with "expected" it is counted apart and not held against the
// target.
#include "Analysis.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tavik::e2e;
namespace fs = std::filesystem;

constexpr int64_t kNsPerMs = 1'000'000;
// Sounds are matched to the marker written at most this long before them.
constexpr int64_t kMarkerWindowNs = 200 * kNsPerMs;
constexpr int64_t kMarkerEarlyNs = 5 * kNsPerMs;
// Key-downs after this long without key events give the expected delay.
constexpr int64_t kQuietNs = 200 * kNsPerMs;
// How far into a key's sound a second click of the same sound is looked for.
constexpr int64_t kSecondTransientWindowNs = 40 * kNsPerMs;

struct Mark {
    int64_t timeNs;
    std::string name;
};

std::vector<std::vector<std::string>> readTable(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "tavik-e2e-analyze: cannot read " << path << '\n';
        std::exit(2);
    }
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; std::getline(fields, field, '\t');) {
            row.push_back(field);
        }
        if (!row.empty()) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<float> readAudio(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples(fs::file_size(path) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

// The phase a moment belongs to: the last mark at or before it ("start" before all).
const std::string& phaseAt(const std::vector<Mark>& marks, int64_t timeNs) {
    static const std::string start = "start";
    const std::string* phase = &start;
    for (const Mark& mark : marks) {
        if (mark.timeNs > timeNs) {
            break;
        }
        phase = &mark.name;
    }
    return *phase;
}

bool isCalibration(const std::string& phase) {
    return phase.rfind("calibrate", 0) == 0;
}

double toMs(int64_t ns) {
    return static_cast<double>(ns) / kNsPerMs;
}

void print(const std::string& name, double value) {
    std::printf("%s\t%.2f\n", name.c_str(), value);
}
void print(const std::string& name, size_t value) {
    std::printf("%s\t%zu\n", name.c_str(), value);
}
// Nothing for an empty distribution, so that no figure is read into it.
void printDistribution(const std::string& name, const Distribution& d) {
    if (d.count == 0) {
        return;
    }
    print(name + "_median_ms", d.median);
    print(name + "_p95_ms", d.p95);
    print(name + "_max_ms", d.max);
}

struct PhaseCount {
    size_t keyDowns = 0;
    size_t missing = 0;
    size_t releaseOnsets = 0;
    size_t unmatched = 0;
    std::vector<double> latencies;
};

int usage() {
    std::cerr << "usage: tavik-e2e-analyze DIR [--release-sounds expected|extra] "
                 "[--max-latency-ms MS]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return usage();
    }
    const fs::path dir = argv[1];
    bool releaseSoundsExpected = false;
    int64_t maxLatencyNs = 250 * kNsPerMs;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--release-sounds" && (value == "expected" || value == "extra")) {
            releaseSoundsExpected = value == "expected";
        } else if (arg == "--max-latency-ms") {
            maxLatencyNs = std::stoll(value) * kNsPerMs;
        } else {
            return usage();
        }
    }
    if (argc % 2 != 0) {
        return usage();
    }

    int rate = 48000;
    for (const auto& row : readTable(dir / "probe.txt")) {
        if (row.size() == 2 && row[0] == "rate") {
            rate = std::stoi(row[1]);
        }
    }
    std::vector<Mark> marks;
    for (const auto& row : readTable(dir / "marks.tsv")) {
        marks.push_back({std::stoll(row.at(0)), row.at(1)});
    }
    std::vector<Chunk> chunks;
    for (const auto& row : readTable(dir / "chunks.tsv")) {
        chunks.push_back({std::stoll(row.at(0)), std::stoll(row.at(1))});
    }
    std::vector<int64_t> markerWrites;
    for (const auto& row : readTable(dir / "markers.tsv")) {
        markerWrites.push_back(std::stoll(row.at(0)));
    }

    // Key events outside the calibration phases, in time order. A press of a key that is
    // already held is no key-down of its own. Every release stays: the X server
    // delivers it to the targets, also the second release of a modifier that xdotool
    // sends after a chord.
    std::vector<KeyEvent> events;
    size_t repeats = 0;
    size_t duplicates = 0;
    std::set<int> held;
    for (const auto& row : readTable(dir / "keys.tsv")) {
        const int64_t time = std::stoll(row.at(0));
        const int keycode = std::stoi(row.at(2));
        const bool down = row.at(1) == "down";
        if (row.at(1) == "repeat") {
            ++repeats;
            continue;
        }
        if (!down) {
            held.erase(keycode);
        } else if (!held.insert(keycode).second) {
            ++duplicates;
            continue;
        }
        if (!isCalibration(phaseAt(marks, time))) {
            events.push_back({time, down, keycode});
        }
    }

    const std::vector<float> audio = readAudio(dir / "audio.f32");
    const TimeBase timeBase(chunks, rate);
    if (timeBase.empty()) {
        std::cerr << "tavik-e2e-analyze: nothing was recorded\n";
        return 1;
    }
    OnsetParameters parameters;
    parameters.blockFrames = rate / 2000;
    parameters.refractoryFrames = rate * 12 / 1000;
    std::vector<int64_t> onsets;      // onsets that may belong to keys
    std::vector<int64_t> onsetFrames; // and where they are in the recording
    std::vector<int64_t> calibration; // onsets heard while markers played
    for (int64_t frame : detectOnsets(audio, parameters)) {
        const int64_t time = timeBase.timeOfFrame(frame);
        if (isCalibration(phaseAt(marks, time))) {
            calibration.push_back(time);
        } else {
            onsets.push_back(time);
            onsetFrames.push_back(frame);
        }
    }
    // Breaks of at least a millisecond of exact silence within 100 ms of a key's onset.
    const std::vector<int64_t> dropouts =
        findDropouts(audio, onsetFrames, rate / 10, rate / 1000, parameters.floor);

    // Markers: the first onset after each write.
    std::vector<double> markerDelays;
    for (int64_t write : markerWrites) {
        auto it = std::lower_bound(calibration.begin(), calibration.end(), write - kMarkerEarlyNs);
        if (it != calibration.end() && *it - write <= kMarkerWindowNs) {
            markerDelays.push_back(toMs(*it - write));
        }
    }

    std::vector<int64_t> eventTimes;
    for (const KeyEvent& event : events) {
        eventTimes.push_back(event.timeNs);
    }
    const int64_t expected =
        latencyAfterQuiet(events, onsets, kQuietNs, kEarliestOnsetNs, maxLatencyNs).value_or(0);
    Alignment alignment =
        alignOnsets(eventTimes, onsets, expected, kEarliestOnsetNs, maxLatencyNs, maxLatencyNs / 2);
    std::vector<int> soundOfOnset;
    for (int event : alignment.eventOfOnset) {
        soundOfOnset.push_back(
            event < 0 ? -1 : events[size_t(event)].keycode * 2 + events[size_t(event)].down);
    }
    // A sound with two transients starts at the first: where the alignment took the
    // second, its event gets the first (unless that came before the key) and the second
    // becomes the companion.
    std::vector<bool> secondTransient(onsets.size(), false);
    const std::vector<int> leaderOf =
        findSecondTransients(onsets, soundOfOnset, kSecondTransientWindowNs, 2 * kNsPerMs, 3);
    for (size_t j = 0; j < onsets.size(); ++j) {
        if (leaderOf[j] < 0) {
            continue;
        }
        const auto leader = static_cast<size_t>(leaderOf[j]);
        const int event = alignment.eventOfOnset[leader];
        if (j < leader && !secondTransient[leader] &&
            onsets[j] - events[size_t(event)].timeNs >= -kEarliestOnsetNs) {
            alignment.onsetOfEvent[size_t(event)] = static_cast<int>(j);
            alignment.eventOfOnset[j] = event;
            alignment.eventOfOnset[leader] = -1;
            secondTransient[leader] = true;
        } else {
            secondTransient[j] = true;
        }
    }

    std::map<std::string, PhaseCount> phases;
    PhaseCount total;
    std::vector<std::pair<std::string, double>> latencies;
    // The first key-down after the idle phase shows any wake-up cost.
    std::optional<int64_t> idleEnd;
    for (size_t k = 0; k + 1 < marks.size(); ++k) {
        if (marks[k].name == "idle") {
            idleEnd = marks[k + 1].timeNs;
        }
    }
    std::optional<double> firstAfterIdle;
    bool firstSeen = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const KeyEvent& event = events[i];
        const std::string& phase = phaseAt(marks, event.timeNs);
        const int onset = alignment.onsetOfEvent[i];
        PhaseCount& count = phases[phase];
        if (!event.down) {
            count.releaseOnsets += onset >= 0;
            total.releaseOnsets += onset >= 0;
            continue;
        }
        ++count.keyDowns;
        ++total.keyDowns;
        if (onset < 0) {
            ++count.missing;
            ++total.missing;
        } else {
            const double latency = toMs(onsets[static_cast<size_t>(onset)] - event.timeNs);
            count.latencies.push_back(latency);
            total.latencies.push_back(latency);
            latencies.emplace_back(phase, latency);
        }
        if (idleEnd && !firstSeen && event.timeNs >= *idleEnd) {
            firstSeen = true;
            if (onset >= 0) {
                firstAfterIdle = toMs(onsets[static_cast<size_t>(onset)] - event.timeNs);
            }
        }
    }
    size_t secondTransients = 0;
    for (size_t j = 0; j < onsets.size(); ++j) {
        if (secondTransient[j]) {
            ++secondTransients;
        } else if (alignment.eventOfOnset[j] < 0) {
            ++total.unmatched;
            ++phases[phaseAt(marks, onsets[j] - expected)].unmatched;
        }
    }

    print("key_downs", total.keyDowns);
    print("onsets", onsets.size());
    print("press_onsets", total.latencies.size());
    print("missing", total.missing);
    print("release_onsets", total.releaseOnsets);
    print("extra", total.unmatched + (releaseSoundsExpected ? 0 : total.releaseOnsets));
    print("second_transients", secondTransients);
    print("dropouts", dropouts.size());
    print("autorepeat_events", repeats);
    print("presses_of_held_keys", duplicates);
    print("expected_latency_ms", toMs(expected));
    printDistribution("latency", distributionOf(total.latencies));
    for (const auto& [name, count] : phases) {
        const std::string prefix = "phase." + name + ".";
        print(prefix + "key_downs", count.keyDowns);
        print(prefix + "missing", count.missing);
        print(prefix + "release_onsets", count.releaseOnsets);
        print(prefix + "unmatched_onsets", count.unmatched);
        if (!count.latencies.empty()) {
            print(prefix + "latency_median_ms", distributionOf(count.latencies).median);
        }
    }
    if (firstAfterIdle) {
        print("first_after_idle_ms", *firstAfterIdle);
    }
    print("markers", markerWrites.size());
    print("markers_heard", markerDelays.size());
    const Distribution markers = distributionOf(markerDelays);
    print("marker_delay_min_ms",
          markerDelays.empty() ? 0.0 : *std::min_element(markerDelays.begin(), markerDelays.end()));
    printDistribution("marker_delay", markers);
    std::vector<double> jitter;
    for (int64_t ns : timeBase.deliveryJitterNs()) {
        jitter.push_back(toMs(ns));
    }
    printDistribution("delivery_jitter", distributionOf(jitter));

    std::ofstream out(dir / "latencies.tsv");
    for (const auto& [phase, latency] : latencies) {
        out << phase << '\t' << latency << '\n';
    }

    // Every event and onset in time order with its partner, for reading a run by eye.
    const int64_t origin = marks.empty() ? 0 : marks.front().timeNs;
    std::vector<std::tuple<int64_t, std::string, std::string>> rows;
    for (size_t i = 0; i < events.size(); ++i) {
        const int onset = alignment.onsetOfEvent[i];
        rows.emplace_back(
            events[i].timeNs,
            std::string(events[i].down ? "down " : "up ") + std::to_string(events[i].keycode),
            onset < 0 ? "-" : std::to_string(toMs(onsets[size_t(onset)] - events[i].timeNs)));
    }
    for (size_t j = 0; j < onsets.size(); ++j) {
        rows.emplace_back(onsets[j], "onset",
                          secondTransient[j]              ? "second transient"
                          : alignment.eventOfOnset[j] < 0 ? "unmatched"
                                                          : "");
    }
    for (int64_t time : calibration) {
        rows.emplace_back(time, "calibration onset", "");
    }
    for (int64_t frame : dropouts) {
        rows.emplace_back(timeBase.timeOfFrame(frame), "dropout", "");
    }
    std::sort(rows.begin(), rows.end());
    std::ofstream timeline(dir / "timeline.tsv");
    for (const auto& [time, what, partner] : rows) {
        timeline << toMs(time - origin) << '\t' << phaseAt(marks, time) << '\t' << what << '\t'
                 << partner << '\n';
    }
    return 0;
}
