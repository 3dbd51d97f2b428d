// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PcmSound.h"

#include <cmath>
#include <gmock/gmock.h>
#include <set>

namespace tavik {
namespace {

// A decaying tone of `peak` on the left and a third of it, inverted, on the right.
AudioBuffer ringing(float peak, std::uint32_t channels = 2) {
    constexpr std::uint32_t frames = 4800;
    AudioBuffer buffer({48000, channels}, frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float value = peak * std::exp(-float(f) / 800) * std::cos(0.07f * float(f));
        for (std::uint32_t c = 0; c < channels; ++c)
            buffer.channel(c)[f] = c == 0 ? value : -value / 3;
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// Every stored sample is within half a step of the float one, a step being the sound's
// own peak over 32767: a quiet sound keeps the resolution of a loud one.
TEST(PcmSoundTest, EverySampleIsWithinHalfAStepOfItsPeak) {
    for (const float peak : {1.0f, 0.92f, 0.01f, 1e-4f, 4.0f}) {
        SCOPED_TRACE(peak);
        const AudioBuffer source = ringing(peak);
        const PcmSound sound(source);
        ASSERT_EQ(sound.channelCount(), 2u);
        ASSERT_EQ(sound.frameLength(), source.frameLength());
        EXPECT_FLOAT_EQ(sound.scale(), peak / PcmSound::maxStep);
        EXPECT_EQ(sound.channel(0)[0], 32767); // the peak uses the full range
        float worst = 0;
        std::set<std::int16_t> levels;
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (std::uint32_t f = 0; f < source.frameLength(); ++f) {
                worst = std::max(worst, std::fabs(sound.sample(c, f) - source.channel(c)[f]));
                levels.insert(sound.channel(c)[f]);
            }
        }
        EXPECT_LE(worst / peak, 0.5f / 32767 * 1.001f);
        EXPECT_GT(levels.size(), 2000u); // not a few coarse steps
        EXPECT_EQ(sound.toBuffer().frameLength(), source.frameLength());
        EXPECT_FLOAT_EQ(sound.toBuffer().channel(1)[0], sound.sample(1, 0));
    }
}

TEST(PcmSoundTest, HoldsChannelsThatAllAgreeOnce) {
    const PcmSound mono(ringing(0.5f, 1));
    EXPECT_EQ(mono.channelCount(), 1u);

    AudioBuffer same = ringing(0.5f, 1);
    AudioBuffer spread({48000, 2}, same.frameLength());
    std::copy_n(same.channel(0), same.frameLength(), spread.channel(0));
    std::copy_n(same.channel(0), same.frameLength(), spread.channel(1));
    spread.setFrameLength(same.frameLength());
    const PcmSound fromSpread(spread);
    EXPECT_EQ(fromSpread, mono);
    EXPECT_EQ(fromSpread.format(), (AudioFormat{48000, 1}));
    EXPECT_EQ(fromSpread.byteSize(), same.frameLength() * sizeof(std::int16_t));

    spread.channel(1)[100] += 0.01f; // one sample apart: both stay
    EXPECT_EQ(PcmSound(spread).channelCount(), 2u);
}

TEST(PcmSoundTest, SilenceStaysSilent) {
    AudioBuffer silence({48000, 2}, 10);
    silence.setFrameLength(10);
    const PcmSound sound(silence);
    EXPECT_EQ(sound.frameLength(), 10u);
    for (std::uint32_t f = 0; f < 10; ++f)
        EXPECT_EQ(sound.sample(0, f), 0.0f);
}

} // namespace
} // namespace tavik
