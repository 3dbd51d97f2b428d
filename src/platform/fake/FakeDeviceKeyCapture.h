// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DeviceKeyCapture.h"
#include "platform/fake/FakeKeyEventSource.h"

namespace tavik {

// Keyboard devices whose access a test sets; `keys` delivers their events.
class FakeDeviceKeyCapture : public DeviceKeyCapture {
public:
    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override {
        return keys.subscribe(eventMask, std::move(handler));
    }
    AccessStatus accessStatus() override { return status; }

    AccessStatus status = AccessStatus::granted;
    FakeKeyEventSource keys;
};

} // namespace tavik
