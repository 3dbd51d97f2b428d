// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <linux/input.h>
#include <string>
#include <vector>

namespace tavik {

// One opened keyboard event device as the evdev backend reads it. The real feed is
// libevdev on /dev/input/eventN; tests replay recorded event streams through it.
class EvdevDeviceFeed {
public:
    virtual ~EvdevDeviceFeed() = default;

    // The descriptor that becomes readable when events are pending.
    virtual int fd() const = 0;
    // The device's name, for the log.
    virtual std::string name() const = 0;

    // libevdev_next_event()'s contract: LIBEVDEV_READ_STATUS_SUCCESS with the next event;
    // LIBEVDEV_READ_STATUS_SYNC with SYN_DROPPED and then, read with
    // LIBEVDEV_READ_FLAG_SYNC, with each event that brings the state up to date;
    // -EAGAIN when nothing is pending; any other negative errno when the device failed
    // or went away.
    virtual int nextEvent(unsigned flags, input_event& event) = 0;

    // The key codes that were down when the device was opened.
    virtual std::vector<int> keysDown() const = 0;
};

} // namespace tavik
