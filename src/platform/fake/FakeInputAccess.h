// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputAccess.h"

namespace tavik {

// Input access whose answers a test sets.
class FakeInputAccess : public InputAccess {
public:
    int deviceAccessStatus() override { return deviceStatus; }
    bool displayAccessGranted() override { return displayGranted; }

    void grant() { deviceStatus = static_cast<int>(AccessStatus::granted); }
    void deny() {
        deviceStatus = static_cast<int>(AccessStatus::denied);
        displayGranted = false;
    }

    int deviceStatus = static_cast<int>(AccessStatus::granted);
    bool displayGranted = false;
};

} // namespace tavik
