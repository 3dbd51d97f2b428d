// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"

#include <optional>
#include <string>

namespace tavik {

// Sample-rate and channel conversion of whole buffers (libsoxr for the rate). A mono
// source is copied to every output channel; more channels folded into one are averaged;
// otherwise channels map one to one and extra output channels stay silent.
class AudioConverter {
public:
    // Whether the two formats can be converted at all.
    static bool canConvert(const AudioFormat& from, const AudioFormat& to);

    // Converts all of `source` into `output` (the target format), filling it up to its
    // capacity, and sets the output's frame length. Returns a description on failure.
    static std::optional<std::string> convert(const AudioBuffer& source, AudioBuffer& output);
};

} // namespace tavik
