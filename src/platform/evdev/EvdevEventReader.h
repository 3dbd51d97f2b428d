// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/evdev/EvdevDeviceFeed.h"

#include <functional>

namespace tavik {

// Reads everything a device has pending and hands each key transition (evdev code and
// value: 0 release, 1 press, 2 repeat) to `onKey`. After SYN_DROPPED it reads the
// resync events, which carry the presses and releases lost with the dropped events.
class EvdevEventReader {
public:
    struct Result {
        bool deviceGone = false; // the device failed or vanished; it must be dropped
        int error = 0;           // the errno of that failure
    };

    static Result drain(EvdevDeviceFeed& feed, const std::function<void(int, int)>& onKey);
};

} // namespace tavik
