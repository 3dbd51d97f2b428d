// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

struct PulseSink {
    std::string name;        // the server's identifier, e.g. "alsa_output.pci-0000_00_1f.3"
    std::string description; // shown to the user
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
};

// What the server said about its sinks at one moment.
struct PulseSinkSnapshot {
    bool connected = false;
    bool listed = false;
    std::string error; // why not, when not
    std::vector<PulseSink> sinks;
    std::string defaultSinkName;

    const PulseSink* findByNumber(std::uint32_t deviceNumber) const;
    const PulseSink* defaultSink() const;
    OutputDeviceList toOutputDeviceList() const;
};

// The device number of a sink: a stable 32-bit hash (FNV-1a) of its name, never 0,
// which stands for "the default sink".
std::uint32_t sinkDeviceNumber(std::string_view sinkName);

// Asks the server (empty: libpulse's default server) over a short-lived connection of
// its own. Blocks for at most `timeout`; never starts a server.
PulseSinkSnapshot queryPulseSinks(const std::string& server = {},
                                  std::chrono::milliseconds timeout = std::chrono::seconds(2));

} // namespace tavik
