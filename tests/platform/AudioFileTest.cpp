// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioFile.h"

#include "support/AudioFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace tavik {
namespace {

using test::FileType;
using test::Signal;

// A stereo ramp whose every sample tells its frame and channel, so a slice read from
// the wrong place cannot pass for the right one.
Signal numberedFrames(int frames) {
    Signal signal{48000, 2, {}};
    for (int f = 0; f < frames; ++f) {
        const float level = float(f) / float(frames) - 0.5f;
        signal.samples.push_back(level);
        signal.samples.push_back(-level / 2);
    }
    return signal;
}

std::vector<float> readSlice(AudioFile& file, std::int64_t start, std::uint32_t count) {
    AudioBuffer buffer(file.processingFormat(), count);
    file.read(start, count, buffer);
    std::vector<float> samples;
    for (std::uint32_t c = 0; c < buffer.channelCount(); ++c)
        samples.insert(samples.end(), buffer.channel(c), buffer.channel(c) + buffer.frameLength());
    return samples;
}

// Slices read one after another from one open file hold the same frames as each slice
// read alone from a freshly opened file.
TEST(AudioFileTest, SlicesInAnyOrderMatchTheSameSliceReadAlone) {
    QTemporaryDir dir;
    constexpr int frames = 120000; // 2.5 s
    // Following on, a short gap ahead, back, the same again, a gap of more than a second
    // ahead, a slice cut short by the end, and back to the start.
    const std::vector<std::pair<std::int64_t, std::uint32_t>> slices = {
        {0, 5000},    {5000, 5000}, {10000, 3000},  {19000, 4000},  {2000, 1000},
        {3000, 4096}, {3000, 4096}, {100000, 1000}, {119000, 4000}, {0, 100},
    };
    for (const FileType type : {FileType::flac16, FileType::wavFloat}) {
        const auto path = std::filesystem::path(dir.path().toStdString()) /
                          (type == FileType::flac16 ? "ramp.flac" : "ramp.wav");
        test::writeAudioFile(path, numberedFrames(frames), type);
        AudioFile sequential(path);
        for (const auto& [start, count] : slices) {
            SCOPED_TRACE(path.filename().string() + " at " + std::to_string(start));
            AudioFile alone(path);
            const auto expected = readSlice(alone, start, count);
            EXPECT_EQ(expected.size(), 2 * std::min<std::size_t>(count, frames - start));
            EXPECT_EQ(readSlice(sequential, start, count), expected);
        }
    }
}

} // namespace
} // namespace tavik
