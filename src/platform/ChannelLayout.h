// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace tavik {

// Which channel of a sound with `sourceChannels` channels plays on output channel
// `outputChannel`, or none when that one stays silent. Outputs put front left and right
// first: a mono sound goes to those two only (never to the centre, the LFE or the
// surrounds, which would make it louder than in stereo); otherwise channels map one to
// one.
std::optional<std::uint32_t> sourceChannelFor(std::uint32_t outputChannel,
                                              std::uint32_t sourceChannels);

} // namespace tavik
