// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/evdev/InputDeviceMonitor.h"

#include <QObject>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace tavik {

// The input devices as libudev enumerates them, and udev's device monitor for the input
// subsystem, read through a socket notifier on the main thread. Create it on the main
// thread once the application object exists.
class UdevInputMonitor : public InputDeviceMonitor {
public:
    UdevInputMonitor();
    ~UdevInputMonitor() override;
    UdevInputMonitor(const UdevInputMonitor&) = delete;
    UdevInputMonitor& operator=(const UdevInputMonitor&) = delete;

    std::vector<std::filesystem::path> keyboardNodes() override;
    bool isAvailable() const override { return monitor_ != nullptr; }

private:
    void readChanges();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QObject lifetime_;
};

} // namespace tavik
