// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace tavik::e2e {
namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
}

TimeBase::TimeBase(std::vector<Chunk> chunks, int rate, int64_t windowNs)
    : chunks_(std::move(chunks)), rate_(rate) {
    std::sort(chunks_.begin(), chunks_.end(),
              [](const Chunk& a, const Chunk& b) { return a.endFrame < b.endFrame; });
    const auto positionNs = [&](size_t k) { return chunks_[k].endFrame * kNsPerSecond / rate_; };
    const auto offset = [&](size_t k) { return chunks_[k].receivedNs - positionNs(k); };

    // Sliding minimum over the chunks whose position lies within the window.
    envelope_.resize(chunks_.size());
    std::deque<size_t> window; // indices with increasing offsets
    size_t next = 0;
    for (size_t k = 0; k < chunks_.size(); ++k) {
        while (next < chunks_.size() && positionNs(next) <= positionNs(k) + windowNs) {
            while (!window.empty() && offset(window.back()) >= offset(next)) {
                window.pop_back();
            }
            window.push_back(next++);
        }
        while (positionNs(window.front()) < positionNs(k) - windowNs) {
            window.pop_front();
        }
        envelope_[k] = offset(window.front());
    }
}

int64_t TimeBase::timeOfFrame(int64_t frame) const {
    // The chunk that holds the frame ends after it.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), frame,
                               [](int64_t f, const Chunk& c) { return f < c.endFrame; });
    if (it == chunks_.end()) {
        --it;
    }
    return it->endFrame * kNsPerSecond / rate_ +
           envelope_[static_cast<size_t>(it - chunks_.begin())];
}

std::vector<int64_t> TimeBase::deliveryJitterNs() const {
    std::vector<int64_t> jitter;
    jitter.reserve(chunks_.size());
    for (size_t k = 0; k < chunks_.size(); ++k) {
        const int64_t offset = chunks_[k].receivedNs - chunks_[k].endFrame * kNsPerSecond / rate_;
        jitter.push_back(offset - envelope_[k]);
    }
    return jitter;
}

std::vector<int64_t> detectOnsets(std::span<const float> samples, const OnsetParameters& p) {
    const size_t blocks = samples.size() / static_cast<size_t>(p.blockFrames);
    std::vector<float> peaks(blocks, 0.0f);
    for (size_t b = 0; b < blocks; ++b) {
        for (int i = 0; i < p.blockFrames; ++i) {
            peaks[b] = std::max(peaks[b], std::abs(samples[b * p.blockFrames + i]));
        }
    }

    std::vector<int64_t> onsets;
    for (size_t b = 0; b < blocks; ++b) {
        if (peaks[b] < p.floor) {
            continue;
        }
        const auto first = static_cast<int64_t>(b) - p.baselineToBlocks;
        const auto last = static_cast<int64_t>(b) - p.baselineFromBlocks;
        float baseline = 0.0f;
        for (int64_t k = std::max<int64_t>(first, 0); k <= last; ++k) {
            baseline = std::max(baseline, peaks[static_cast<size_t>(k)]);
        }
        if (peaks[b] <= p.riseRatio * baseline) {
            continue;
        }
        const auto peakOver = [&](int64_t from, int64_t to) {
            float peak = 0.0f;
            for (int64_t k = std::max<int64_t>(from, 0); k < std::min<int64_t>(to, blocks); ++k) {
                peak = std::max(peak, peaks[static_cast<size_t>(k)]);
            }
            return peak;
        };
        const auto block = static_cast<int64_t>(b);
        if (peakOver(block, block + p.sustainBlocks) <
            p.minRelativeLevel * peakOver(block - p.recentBlocks, block)) {
            continue;
        }
        // The rise began after the baseline window; find the first sample above the
        // earlier level (or, from silence, above a tenth of the floor).
        const float threshold = std::max(baseline, p.floor * 0.1f);
        const int64_t searchFrom = std::max<int64_t>(last + 1, 0) * p.blockFrames;
        const int64_t searchTo = static_cast<int64_t>(b + 1) * p.blockFrames;
        int64_t onset = searchFrom;
        while (onset < searchTo && std::abs(samples[static_cast<size_t>(onset)]) <= threshold) {
            ++onset;
        }
        if (!onsets.empty() && onset - onsets.back() < p.refractoryFrames) {
            continue;
        }
        onsets.push_back(onset);
        b = static_cast<size_t>((onset + p.refractoryFrames) / p.blockFrames);
    }
    return onsets;
}

std::optional<int64_t> latencyAfterQuiet(std::span<const KeyEvent> events,
                                         std::span<const int64_t> onsetsNs, int64_t quietNs,
                                         int64_t earliestNs, int64_t maxNs) {
    std::vector<int64_t> delays;
    for (size_t i = 0; i < events.size(); ++i) {
        const bool quietBefore = i == 0 || events[i].timeNs - events[i - 1].timeNs >= quietNs;
        if (!events[i].down || !quietBefore) {
            continue;
        }
        auto it = std::lower_bound(onsetsNs.begin(), onsetsNs.end(), events[i].timeNs - earliestNs);
        if (it != onsetsNs.end() && *it - events[i].timeNs <= maxNs) {
            delays.push_back(*it - events[i].timeNs);
        }
    }
    if (delays.empty()) {
        return std::nullopt;
    }
    std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
    return delays[delays.size() / 2];
}

Alignment alignOnsets(std::span<const int64_t> eventsNs, std::span<const int64_t> onsetsNs,
                      int64_t expectedNs, int64_t earliestNs, int64_t maxNs, int64_t gapNs) {
    const size_t n = eventsNs.size();
    const size_t m = onsetsNs.size();
    enum Step : uint8_t { kMatch, kSkipEvent, kSkipOnset };
    std::vector<int64_t> cost((n + 1) * (m + 1));
    std::vector<uint8_t> step((n + 1) * (m + 1));
    const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };

    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 && j == 0) {
                continue;
            }
            int64_t best = std::numeric_limits<int64_t>::max();
            uint8_t how = kSkipEvent;
            if (i > 0) {
                best = cost[at(i - 1, j)] + gapNs;
            }
            if (j > 0 && cost[at(i, j - 1)] + gapNs < best) {
                best = cost[at(i, j - 1)] + gapNs;
                how = kSkipOnset;
            }
            if (i > 0 && j > 0) {
                const int64_t delay = onsetsNs[j - 1] - eventsNs[i - 1];
                if (delay >= -earliestNs && delay <= maxNs) {
                    const int64_t matched = cost[at(i - 1, j - 1)] + std::llabs(delay - expectedNs);
                    if (matched < best) {
                        best = matched;
                        how = kMatch;
                    }
                }
            }
            cost[at(i, j)] = best;
            step[at(i, j)] = how;
        }
    }

    Alignment result{std::vector<int>(n, -1), std::vector<int>(m, -1)};
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        switch (step[at(i, j)]) {
        case kMatch:
            result.onsetOfEvent[i - 1] = static_cast<int>(j - 1);
            result.eventOfOnset[j - 1] = static_cast<int>(i - 1);
            --i;
            --j;
            break;
        case kSkipEvent:
            --i;
            break;
        case kSkipOnset:
            --j;
            break;
        }
    }
    return result;
}

std::vector<int> findSecondTransients(std::span<const int64_t> onsetsNs,
                                      std::span<const int> soundOfOnset, int64_t windowNs,
                                      int64_t toleranceNs, size_t minSounds) {
    struct Companion {
        size_t onset;  // the unmatched onset
        size_t leader; // the nearest matched onset
        int64_t distance;
    };
    std::vector<Companion> companions;
    std::map<int, size_t> soundsPlayed;
    for (size_t j = 0; j < onsetsNs.size(); ++j) {
        if (soundOfOnset[j] >= 0) {
            ++soundsPlayed[soundOfOnset[j]];
            continue;
        }
        std::optional<size_t> nearest;
        for (size_t i = j; i-- > 0 && onsetsNs[j] - onsetsNs[i] <= windowNs;) {
            if (soundOfOnset[i] >= 0) {
                nearest = i;
                break;
            }
        }
        for (size_t i = j + 1; i < onsetsNs.size() && onsetsNs[i] - onsetsNs[j] <= windowNs; ++i) {
            if (soundOfOnset[i] >= 0) {
                if (!nearest || onsetsNs[i] - onsetsNs[j] < onsetsNs[j] - onsetsNs[*nearest]) {
                    nearest = i;
                }
                break;
            }
        }
        if (nearest) {
            companions.push_back({j, *nearest, std::llabs(onsetsNs[j] - onsetsNs[*nearest])});
        }
    }

    std::vector<int> leaderOf(onsetsNs.size(), -1);
    for (const Companion& c : companions) {
        const int sound = soundOfOnset[c.leader];
        std::set<size_t> leadersAtSameDistance;
        for (const Companion& other : companions) {
            if (soundOfOnset[other.leader] == sound &&
                std::llabs(other.distance - c.distance) <= toleranceNs) {
                leadersAtSameDistance.insert(other.leader);
            }
        }
        const size_t played = soundsPlayed[sound];
        if (played >= minSounds && 2 * leadersAtSameDistance.size() >= played) {
            leaderOf[c.onset] = static_cast<int>(c.leader);
        }
    }
    return leaderOf;
}

Distribution distributionOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    const auto rank95 = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    return {median, values[rank95 - 1], values.back(), n};
}

} // namespace tavik::e2e
