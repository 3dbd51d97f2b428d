// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputAccess.h"
#include "platform/KeyEventDispatcher.h"
#include "platform/KeyEventSource.h"
#include "platform/KeyEventTranslator.h"
#include "platform/evdev/EvdevDeviceFeed.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace tavik {

// Key capture from the kernel's keyboard event devices: works on X11, on Wayland and on
// the console, for users allowed to read /dev/input/event* (the input group, or the
// udev rule Tavik ships). Reads every keyboard, follows keyboards plugged in or pulled
// out while running, and never grabs a device.
//
// Devices are opened when the first subscription arrives and closed after the last one
// is cancelled. Main thread only; events are read through socket notifiers.
class EvdevKeyEventSource : public KeyEventSource {
public:
    // Opens a device node when it is a keyboard; see LibevdevDeviceFeed::open.
    using FeedOpener = std::function<std::unique_ptr<EvdevDeviceFeed>(
        const std::filesystem::path& node, int& error)>;

    explicit EvdevKeyEventSource(std::filesystem::path inputDirectory = "/dev/input",
                                 FeedOpener opener = {});
    ~EvdevKeyEventSource() override;
    EvdevKeyEventSource(const EvdevKeyEventSource&) = delete;
    EvdevKeyEventSource& operator=(const EvdevKeyEventSource&) = delete;

    // Fails (none) when no keyboard device can be read.
    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override;

    // granted when some keyboard device opens for reading; denied when a device could
    // not be opened for lack of rights and none could; unknown otherwise.
    AccessStatus accessStatus() const;

    // Hot-plug: the udev monitor calls these; tests call them directly.
    void deviceAdded(const std::filesystem::path& node);
    void deviceRemoved(const std::filesystem::path& node);

    std::size_t deviceCount() const { return devices_.size(); }
    bool isRunning() const { return running_; }

private:
    struct Device;

    std::vector<std::filesystem::path> eventNodes() const;
    bool start();
    void stop();
    void startHotplugMonitor();
    void stopHotplugMonitor();
    void readHotplugEvents();
    bool openDevice(const std::filesystem::path& node);
    void readDevice(Device& device);
    void dropDevice(Device& device, const char* reason);

    std::filesystem::path inputDirectory_;
    FeedOpener opener_;
    KeyEventDispatcher dispatcher_;
    KeyEventTranslator translator_;
    std::vector<std::unique_ptr<Device>> devices_;
    int nextDeviceId_ = 1;
    bool running_ = false;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> monitorNotifier_;
    QObject lifetime_;
};

} // namespace tavik
