// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/evdev/InputDeviceMonitor.h"

namespace tavik {

// udev as a test sets it: the keyboards it lists and the changes it reports.
class FakeInputDeviceMonitor : public InputDeviceMonitor {
public:
    std::vector<std::filesystem::path> keyboardNodes() override {
        ++enumerations;
        return keyboards;
    }
    bool isAvailable() const override { return available; }

    void report(Change change, const std::filesystem::path& node) { notify(change, node); }

    std::vector<std::filesystem::path> keyboards;
    bool available = true;
    int enumerations = 0;
};

} // namespace tavik
