// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis.h"

#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace tavik::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;

int64_t frameAtMs(double ms) {
    return static_cast<int64_t>(ms * kRate / 1000);
}

// A key click: a full-level start that decays over `decayMs`, on a 3 kHz carrier.
void addClick(std::vector<float>& samples, int64_t start, float level, double decayMs = 8) {
    for (int64_t i = 0; start + i < static_cast<int64_t>(samples.size()); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double value = level * std::exp(-t * 1000 / decayMs) * std::cos(2 * M_PI * 3000 * t);
        samples[static_cast<size_t>(start + i)] += static_cast<float>(value);
    }
}

struct OnsetCase {
    const char* name;
    std::function<void(std::vector<float>&)> make;
    std::vector<int64_t> expected;
};

void PrintTo(const OnsetCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectOnsets : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(DetectOnsets, FindsEachSoundOnceAtItsFirstSample) {
    std::vector<float> samples(static_cast<size_t>(kRate), 0.0f);
    GetParam().make(samples);
    EXPECT_THAT(detectOnsets(samples, OnsetParameters{}), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DetectOnsets,
    ::testing::Values(OnsetCase{"Silence", [](auto&) {}, {}},
                      OnsetCase{"BelowTheFloor", [](auto& s) { addClick(s, 1000, 5e-4f); }, {}},
                      OnsetCase{"SeparateClicks",
                                [](auto& s) {
                                    addClick(s, frameAtMs(100), 0.5f);
                                    addClick(s, frameAtMs(300), 0.2f);
                                },
                                {frameAtMs(100), frameAtMs(300)}},
                      // 20 keys per second, each sound still ringing when the next starts.
                      OnsetCase{"OverlappingClicks",
                                [](auto& s) {
                                    for (int k = 0; k < 5; ++k) {
                                        addClick(s, frameAtMs(100 + 50 * k), 0.4f, 40);
                                    }
                                },
                                {frameAtMs(100), frameAtMs(150), frameAtMs(200), frameAtMs(250),
                                 frameAtMs(300)}},
                      // A small bump far down a loud sound's tail is part of that sound.
                      OnsetCase{"RippleInATail",
                                [](auto& s) {
                                    addClick(s, frameAtMs(100), 0.8f, 40);
                                    addClick(s, frameAtMs(250), 0.02f, 2);
                                },
                                {frameAtMs(100)}},
                      // Two transients closer than the refractory time are one sound.
                      OnsetCase{"TransientsOfOneSound",
                                [](auto& s) {
                                    addClick(s, frameAtMs(100), 0.2f, 2);
                                    addClick(s, frameAtMs(106), 0.6f, 4);
                                },
                                {frameAtMs(100)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeBase, FollowsTheFastestDeliveryAndIgnoresLateReads) {
    // 1 ms chunks received 3 ms after their last frame, most of them later still.
    std::vector<Chunk> chunks;
    const int64_t start = 5'000 * kMs;
    for (int k = 1; k <= 2000; ++k) {
        const int64_t lateness = (k % 7 == 0) ? 0 : (k % 5) * kMs;
        chunks.push_back({k * 48, start + k * kMs + 3 * kMs + lateness});
    }
    const TimeBase base(chunks, kRate);
    // A frame is seen when the chunk that holds it is: frame 0 with the first chunk.
    EXPECT_EQ(base.timeOfFrame(0), start + kMs + 3 * kMs);
    EXPECT_EQ(base.timeOfFrame(47), start + kMs + 3 * kMs);
    EXPECT_EQ(base.timeOfFrame(48), start + 2 * kMs + 3 * kMs);
    EXPECT_EQ(base.timeOfFrame(48 * 1000 + 24), start + 1001 * kMs + 3 * kMs);
    const std::vector<int64_t> jitter = base.deliveryJitterNs();
    EXPECT_EQ(jitter[6], 0);
    EXPECT_EQ(jitter[2], 3 * kMs);
}

TEST(TimeBase, AStepInTheRecordingMovesTheTimeLineOnlyLocally) {
    // After two seconds, 10 ms of audio were lost: later frames are received 10 ms later.
    std::vector<Chunk> chunks;
    for (int k = 1; k <= 6000; ++k) {
        const int64_t lost = k > 2000 ? 10 * kMs : 0;
        chunks.push_back({k * 48, k * kMs + lost});
    }
    const TimeBase base(chunks, kRate, 500 * kMs);
    EXPECT_EQ(base.timeOfFrame(48 * 1000 - 1), 1000 * kMs);
    EXPECT_EQ(base.timeOfFrame(48 * 5000 - 1), 5010 * kMs);
}

TEST(LatencyAfterQuiet, TakesTheDelayOfKeyDownsAfterAPauseNotTheShiftedOne) {
    // A target that sounds 54 ms after each press and each release: between regularly
    // typed keys the delay of the following event's sound (60 + 54 ms) fits as well,
    // but after a pause the first sound is the key's own. One of the keys after a pause
    // is not heard; its first onset is its release's and must not decide.
    std::vector<KeyEvent> events;
    std::vector<int64_t> onsets;
    const auto type = [&](int64_t start, int keys, bool heard) {
        for (int k = 0; k < keys; ++k) {
            const int64_t press = start + k * 125 * kMs;
            events.push_back({press, true, 38});
            events.push_back({press + 60 * kMs, false, 38});
            if (heard || k > 0) {
                onsets.push_back(press + 54 * kMs);
            }
            onsets.push_back(press + 114 * kMs);
        }
    };
    type(0, 10, true);
    type(5'000 * kMs, 10, false);
    type(10'000 * kMs, 10, true);
    type(15'000 * kMs, 10, true);
    std::sort(onsets.begin(), onsets.end());
    EXPECT_EQ(latencyAfterQuiet(events, onsets, 200 * kMs, 2 * kMs, 250 * kMs), 54 * kMs);
    EXPECT_EQ(latencyAfterQuiet(events, {}, 200 * kMs, 2 * kMs, 250 * kMs), std::nullopt);
}

struct AlignCase {
    const char* name;
    std::vector<int64_t> events; // ms
    std::vector<int64_t> onsets; // ms
    int64_t expected;            // ms
    std::vector<int> onsetOfEvent;
    int64_t earliestNs = 2 * kMs; // the clocks' reading tolerance
};

void PrintTo(const AlignCase& c, std::ostream* os) {
    *os << c.name;
}

class AlignOnsets : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignOnsets, PairsInOrder) {
    const AlignCase& c = GetParam();
    std::vector<int64_t> events;
    std::vector<int64_t> onsets;
    for (int64_t e : c.events) {
        events.push_back(e * kMs);
    }
    for (int64_t o : c.onsets) {
        onsets.push_back(o * kMs);
    }
    const Alignment a =
        alignOnsets(events, onsets, c.expected * kMs, c.earliestNs, 250 * kMs, 125 * kMs);
    EXPECT_THAT(a.onsetOfEvent, ElementsAreArray(c.onsetOfEvent));
    for (size_t i = 0; i < a.onsetOfEvent.size(); ++i) {
        if (a.onsetOfEvent[i] >= 0) {
            EXPECT_EQ(a.eventOfOnset[size_t(a.onsetOfEvent[i])], static_cast<int>(i));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AlignOnsets,
    ::testing::Values(
        AlignCase{"EverySound", {0, 125, 250}, {5, 131, 254}, 5, {0, 1, 2}},
        AlignCase{"MissingSound", {0, 125, 250, 375}, {5, 255, 380}, 5, {0, -1, 1, 2}},
        AlignCase{"ExtraSound", {0, 125}, {5, 60, 130}, 5, {0, 2}},
        // Presses and releases of a target that is silent on release.
        AlignCase{
            "SilentReleases", {0, 60, 125, 185, 250, 310}, {5, 130, 255}, 5, {0, -1, 1, -1, 2, -1}},
        // A slow target: each sound comes after the next key event already happened.
        AlignCase{"LatencyLongerThanTheSpacing",
                  {0, 25, 50, 75, 100, 125},
                  {54, 79, 104, 129, 154, 179},
                  54,
                  {0, 1, 2, 3, 4, 5}},
        // A sound can't come before its key, beyond the tolerance of reading the clock.
        AlignCase{"NoSoundBeforeItsKey", {100}, {90}, 5, {-1}},
        AlignCase{"SoundWithinTheReadingTolerance", {100, 200}, {99, 199}, 0, {0, 1}},
        // Under load the listener stamps key-downs (50 ms apart) up to 21 ms late: each
        // sound still pairs with its own key, with the bound the analysis uses.
        AlignCase{"ListenerStampsLateUnderLoad",
                  {100, 150, 200, 250},
                  {79, 131, 186, 230},
                  -15,
                  {0, 1, 2, 3},
                  kEarliestOnsetNs},
        AlignCase{"NoSoundLongBeforeItsKey", {100}, {74}, 0, {-1}, kEarliestOnsetNs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindSecondTransients, FindsAClickThatRecursInMostSoundsOfTheSameKeyOnEitherSide) {
    // Key 1 sounds four times with two transients 21 ms apart; the alignment took the
    // first transient three times and the second once. Key 2 sounds once with a click
    // 15 ms in, which can't be told from an extra sound.
    std::vector<int64_t> onsets;
    std::vector<int> sounds;
    for (int k = 0; k < 4; ++k) {
        onsets.push_back(k * 200 * kMs);
        onsets.push_back(k * 200 * kMs + 21 * kMs);
        sounds.push_back(k == 2 ? -1 : 1);
        sounds.push_back(k == 2 ? 1 : -1);
    }
    onsets.push_back(1000 * kMs);
    sounds.push_back(2);
    onsets.push_back(1015 * kMs);
    sounds.push_back(-1);
    EXPECT_THAT(findSecondTransients(onsets, sounds, 40 * kMs, 2 * kMs, 3),
                ElementsAre(-1, 0, -1, 2, 5, -1, -1, 6, -1, -1));
}

TEST(FindSecondTransients, LeavesARareExtraClickOfAFrequentKey) {
    std::vector<int64_t> onsets;
    std::vector<int> sounds;
    for (int k = 0; k < 6; ++k) {
        onsets.push_back(k * 200 * kMs);
        sounds.push_back(7);
    }
    onsets.insert(onsets.begin() + 3, 400 * kMs + 18 * kMs);
    sounds.insert(sounds.begin() + 3, -1);
    EXPECT_EQ(findSecondTransients(onsets, sounds, 40 * kMs, 2 * kMs, 3)[3], -1);
}

// A sound of 100 frames at 0.5 with the given frames zeroed, one onset at frame 10.
struct DropoutCase {
    const char* name;
    std::vector<std::pair<int, int>> zeroed; // [from, to)
    std::vector<int64_t> gaps;
};

TEST(FindDropouts, CountsSilenceInsideASoundButNotItsEnd) {
    const std::vector<DropoutCase> cases = {
        {"whole", {}, {}},
        {"gap", {{40, 50}}, {40}},
        {"two gaps", {{20, 25}, {60, 70}}, {20, 60}},
        {"too short", {{40, 44}}, {}},
        {"the end", {{80, 110}}, {}},
        {"gap then a faint tail only", {{40, 50}, {60, 110}}, {}},
        {"before the onset", {{0, 10}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> samples(120, 0.0f);
        std::fill(samples.begin() + 10, samples.begin() + 110, 0.5f);
        for (const auto& [from, to] : c.zeroed)
            std::fill(samples.begin() + from, samples.begin() + to, 0.0f);
        if (std::string(c.name) == "gap then a faint tail only")
            std::fill(samples.begin() + 50, samples.begin() + 60, 1e-4f);
        const std::vector<int64_t> onsets = {10};
        EXPECT_EQ(findDropouts(samples, onsets, 200, 5, 1e-3f), c.gaps) << c.name;
    }
    // Only the stretch after an onset counts: up to the next onset or the sound's length.
    std::vector<float> samples(120, 0.5f);
    std::fill(samples.begin() + 40, samples.begin() + 50, 0.0f);
    EXPECT_EQ(findDropouts(samples, std::vector<int64_t>{10}, 30, 5, 1e-3f),
              std::vector<int64_t>{});
    EXPECT_EQ(findDropouts(samples, std::vector<int64_t>{10, 35}, 200, 5, 1e-3f),
              std::vector<int64_t>{40});
}

TEST(DistributionOf, MedianNearestRank95thPercentileAndMaximum) {
    std::vector<double> values;
    for (int i = 20; i >= 1; --i) {
        values.push_back(i);
    }
    const Distribution d = distributionOf(values);
    EXPECT_DOUBLE_EQ(d.median, 10.5);
    EXPECT_DOUBLE_EQ(d.p95, 19);
    EXPECT_DOUBLE_EQ(d.max, 20);
    EXPECT_EQ(d.count, 20u);
    EXPECT_EQ(distributionOf({}).count, 0u);
}

} // namespace
} // namespace tavik::e2e
