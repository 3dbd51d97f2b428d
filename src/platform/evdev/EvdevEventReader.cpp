// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/EvdevEventReader.h"

#include <cerrno>
#include <libevdev/libevdev.h>

namespace tavik {

EvdevEventReader::Result EvdevEventReader::drain(EvdevDeviceFeed& feed,
                                                 const std::function<void(int, int)>& onKey) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event{};
        const int rc = feed.nextEvent(flags, event);
        if (rc == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL)
                return {};
            // The resync is complete; carry on with the events queued after it.
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        if (rc < 0)
            return {true, -rc};
        if (rc == LIBEVDEV_READ_STATUS_SYNC)
            flags = LIBEVDEV_READ_FLAG_SYNC;
        if (event.type == EV_KEY)
            onKey(event.code, event.value);
    }
}

} // namespace tavik
