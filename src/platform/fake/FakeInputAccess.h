// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputAccess.h"

namespace tavik {

// Input access whose answers a test sets.
class FakeInputAccess : public InputAccess {
public:
    AccessStatus deviceAccessStatus() override { return deviceStatus; }
    bool displayAccessGranted() override { return displayGranted; }
    bool isWaylandSession() override { return wayland; }

    void grant() { deviceStatus = AccessStatus::granted; }
    void deny() {
        deviceStatus = AccessStatus::denied;
        displayGranted = false;
    }

    AccessStatus deviceStatus = AccessStatus::granted;
    bool displayGranted = false;
    bool wayland = false;
};

} // namespace tavik
