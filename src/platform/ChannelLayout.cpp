// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ChannelLayout.h"

namespace tavik {

// Mono feeds output channels 0 and 1 only, so mono to 6 channels leaves 2 to 5 silent. Otherwise
// channels map index to index, so 2 to 4 leaves 2 and 3 empty.
std::optional<std::uint32_t> sourceChannelFor(std::uint32_t outputChannel,
                                              std::uint32_t sourceChannels) {
    if (sourceChannels == 1)
        return outputChannel < 2 ? std::optional<std::uint32_t>(0) : std::nullopt;
    if (outputChannel < sourceChannels)
        return outputChannel;
    return std::nullopt;
}

} // namespace tavik
