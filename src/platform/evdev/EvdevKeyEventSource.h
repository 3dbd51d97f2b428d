// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DeviceKeyCapture.h"
#include "platform/KeyEventDispatcher.h"
#include "platform/KeyEventTranslator.h"
#include "platform/evdev/EvdevDeviceFeed.h"
#include "platform/evdev/InputDeviceMonitor.h"
#include "platform/evdev/KeyboardDeviceAccess.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tavik {

// Key capture from the kernel's keyboard event devices: works on X11, on Wayland and on
// the console, for users allowed to read /dev/input/event* (the input group, or the
// udev rule Tavik ships). Reads every keyboard, follows keyboards plugged in or pulled
// out while running, and never grabs a device.
//
// Devices are opened when the first subscription arrives and closed after the last one
// is cancelled. Main thread only; events are read through socket notifiers.
class EvdevKeyEventSource : public DeviceKeyCapture {
public:
    // Opens a device node when it is a keyboard; see LibevdevDeviceFeed::open.
    using FeedOpener = std::function<std::unique_ptr<EvdevDeviceFeed>(
        const std::filesystem::path& node, int& error)>;

    // Keyboards plugged in while running are heard through `hotplug`, when given.
    explicit EvdevKeyEventSource(KeyboardDeviceAccess& access,
                                 InputDeviceMonitor* hotplug = nullptr,
                                 std::filesystem::path inputDirectory = "/dev/input",
                                 FeedOpener opener = {});
    ~EvdevKeyEventSource() override;
    EvdevKeyEventSource(const EvdevKeyEventSource&) = delete;
    EvdevKeyEventSource& operator=(const EvdevKeyEventSource&) = delete;

    // Fails (none) when no keyboard device can be read.
    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override;

    // KeyboardDeviceAccess's answer: no device is opened to give it.
    AccessStatus accessStatus() override { return access_.status(); }

    // Hot-plug: the udev monitor's changes call these; tests call them directly.
    void deviceAdded(const std::filesystem::path& node);
    void deviceRemoved(const std::filesystem::path& node);

    std::size_t deviceCount() const { return devices_.size(); }
    bool isRunning() const { return running_; }

private:
    struct Device;

    std::vector<std::filesystem::path> eventNodes() const;
    bool start();
    void stop();
    void hotplugChanged(InputDeviceMonitor::Change change, const std::filesystem::path& node);
    bool openDevice(const std::filesystem::path& node);
    void readDevice(Device& device);
    void dropDevice(Device& device, const char* reason);

    KeyboardDeviceAccess& access_;
    InputDeviceMonitor* hotplug_;
    std::filesystem::path inputDirectory_;
    FeedOpener opener_;
    KeyEventDispatcher dispatcher_;
    KeyEventTranslator translator_;
    std::vector<std::unique_ptr<Device>> devices_;
    int nextDeviceId_ = 1;
    bool running_ = false;
    QObject lifetime_;
};

} // namespace tavik
