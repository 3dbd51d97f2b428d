// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/evdev/EvdevDeviceFeed.h"

#include <filesystem>
#include <memory>

struct libevdev;

namespace tavik {

// A keyboard event device read through libevdev, opened read-only and never grabbed:
// every other program keeps receiving its events.
class LibevdevDeviceFeed : public EvdevDeviceFeed {
public:
    // Opens `node` when it is a keyboard. Returns none with `error` set to the errno of a
    // failed open (EACCES when not allowed), or to 0 when the device is no keyboard.
    static std::unique_ptr<EvdevDeviceFeed> open(const std::filesystem::path& node, int& error);

    ~LibevdevDeviceFeed() override;

    int fd() const override { return fd_; }
    std::string name() const override;
    int nextEvent(unsigned flags, input_event& event) override;
    std::vector<int> keysDown() const override;

private:
    LibevdevDeviceFeed(int fd, libevdev* device) : fd_(fd), device_(device) {}

    int fd_;
    libevdev* device_;
};

} // namespace tavik
