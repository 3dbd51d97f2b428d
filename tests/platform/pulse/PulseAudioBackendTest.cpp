// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseAudioBackend.h"

#include <gmock/gmock.h>
#include <pulse/channelmap.h>

namespace tavik {
namespace {

// Prepared sounds put mono and stereo on the first two channels: the stream must call
// those front left and right, whatever the channel count, so that the server sends them
// there and not to a surround or the LFE.
TEST(PulseAudioBackendTest, TheStreamLayoutStartsWithFrontLeftAndRight) {
    EXPECT_EQ(keySoundChannelMap(1).map[0], PA_CHANNEL_POSITION_MONO);
    for (std::uint32_t channels = 2; channels <= 8; ++channels) {
        const pa_channel_map map = keySoundChannelMap(channels);
        ASSERT_TRUE(pa_channel_map_valid(&map)) << channels;
        EXPECT_EQ(map.channels, channels);
        EXPECT_EQ(map.map[0], PA_CHANNEL_POSITION_FRONT_LEFT) << channels;
        EXPECT_EQ(map.map[1], PA_CHANNEL_POSITION_FRONT_RIGHT) << channels;
        for (std::uint32_t c = 2; c < channels; ++c) {
            EXPECT_NE(map.map[c], PA_CHANNEL_POSITION_FRONT_LEFT) << channels;
            EXPECT_NE(map.map[c], PA_CHANNEL_POSITION_FRONT_RIGHT) << channels;
        }
    }
}

} // namespace
} // namespace tavik
