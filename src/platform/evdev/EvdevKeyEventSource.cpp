// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/EvdevKeyEventSource.h"

#include "platform/InputAccess.h"
#include "platform/Log.h"
#include "platform/evdev/EvdevEventReader.h"
#include "platform/evdev/LibevdevDeviceFeed.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libudev.h>
#include <system_error>

namespace tavik {

struct EvdevKeyEventSource::Device {
    std::filesystem::path node;
    int id;
    std::unique_ptr<EvdevDeviceFeed> feed;
    std::unique_ptr<QSocketNotifier> notifier;
};

namespace {
bool isPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

// The notifier may be the sender of the signal being handled: let the event loop
// delete it.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}
} // namespace

EvdevKeyEventSource::EvdevKeyEventSource(std::filesystem::path inputDirectory, FeedOpener opener)
    : inputDirectory_(std::move(inputDirectory)),
      opener_(opener ? std::move(opener) : FeedOpener(&LibevdevDeviceFeed::open)),
      dispatcher_([this] { return !devices_.empty(); }) {
    // Close the devices once nobody listens, but never from inside a read.
    dispatcher_.onEmpty = [this] {
        QMetaObject::invokeMethod(
            &lifetime_,
            [this] {
                if (dispatcher_.isEmpty())
                    stop();
            },
            Qt::QueuedConnection);
    };
}

EvdevKeyEventSource::~EvdevKeyEventSource() {
    stop();
}

std::vector<std::filesystem::path> EvdevKeyEventSource::eventNodes() const {
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(inputDirectory_, error)) {
        if (entry.path().filename().string().starts_with("event"))
            nodes.push_back(entry.path());
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

int EvdevKeyEventSource::accessStatus() const {
    bool refused = false;
    for (const auto& node : eventNodes()) {
        int error = 0;
        if (opener_(node, error))
            return static_cast<int>(AccessStatus::granted);
        refused = refused || isPermissionError(error);
    }
    return static_cast<int>(refused ? AccessStatus::denied : AccessStatus::unknown);
}

std::unique_ptr<KeyEventSubscription> EvdevKeyEventSource::subscribe(std::uint64_t eventMask,
                                                                     Handler handler) {
    if (!running_) {
        if (!start())
            return nullptr;
    } else if (devices_.empty()) {
        // Every keyboard went away since the start: look again before giving up.
        for (const auto& node : eventNodes())
            openDevice(node);
        if (devices_.empty())
            return nullptr;
    }
    return dispatcher_.add(eventMask, std::move(handler));
}

bool EvdevKeyEventSource::start() {
    for (const auto& node : eventNodes())
        openDevice(node);
    if (devices_.empty())
        return false;
    running_ = true;
    startHotplugMonitor();
    return true;
}

void EvdevKeyEventSource::stop() {
    stopHotplugMonitor();
    for (auto& device : devices_)
        retire(device->notifier);
    devices_.clear();
    translator_.reset();
    running_ = false;
}

bool EvdevKeyEventSource::openDevice(const std::filesystem::path& node) {
    const bool alreadyOpen = std::any_of(devices_.begin(), devices_.end(),
                                         [&](const auto& device) { return device->node == node; });
    if (alreadyOpen)
        return true;
    int error = 0;
    auto feed = opener_(node, error);
    if (!feed)
        return false;
    auto device = std::make_unique<Device>();
    device->node = node;
    device->id = nextDeviceId_++;
    device->feed = std::move(feed);
    // Keys already down are known, so their releases are reported and held modifiers count.
    for (int code : device->feed->keysDown())
        translator_.seedHeldKey(device->id, code);
    device->notifier = std::make_unique<QSocketNotifier>(device->feed->fd(), QSocketNotifier::Read);
    Device* raw = device.get();
    QObject::connect(device->notifier.get(), &QSocketNotifier::activated, &lifetime_,
                     [this, raw] { readDevice(*raw); });
    logLine("⌨️ Keyboard device opened: " + logText(device->feed->name()));
    devices_.push_back(std::move(device));
    return true;
}

void EvdevKeyEventSource::readDevice(Device& device) {
    const auto result = EvdevEventReader::drain(*device.feed, [&](int code, int value) {
        if (const auto event = translator_.translate(device.id, code, value))
            dispatcher_.dispatch(*event);
    });
    if (result.deviceGone)
        dropDevice(device, std::strerror(result.error));
}

void EvdevKeyEventSource::dropDevice(Device& device, const char* reason) {
    logLine("⚠️ Keyboard device went away: " + logText(device.feed->name()) + " (" + reason +
            ")");
    const int id = device.id;
    retire(device.notifier);
    std::erase_if(devices_, [&](const auto& d) { return d.get() == &device; });
    // Keys held on the vanished keyboard are released, so they are not stuck as held.
    translator_.forgetDevice(id, [this](const KeyEvent& event) { dispatcher_.dispatch(event); });
}

void EvdevKeyEventSource::deviceAdded(const std::filesystem::path& node) {
    if (running_ && node.filename().string().starts_with("event"))
        openDevice(node);
}

void EvdevKeyEventSource::deviceRemoved(const std::filesystem::path& node) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& device) { return device->node == node; });
    if (it != devices_.end())
        dropDevice(**it, "unplugged");
}

void EvdevKeyEventSource::startHotplugMonitor() {
    udev_ = udev_new();
    monitor_ = udev_ ? udev_monitor_new_from_netlink(udev_, "udev") : nullptr;
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        logLine("⚠️ Keyboard hot-plug unavailable: keyboards plugged in later are not heard");
        stopHotplugMonitor();
        return;
    }
    monitorNotifier_ =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(monitorNotifier_.get(), &QSocketNotifier::activated, &lifetime_,
                     [this] { readHotplugEvents(); });
}

void EvdevKeyEventSource::stopHotplugMonitor() {
    retire(monitorNotifier_);
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
    monitor_ = nullptr;
    udev_ = nullptr;
}

void EvdevKeyEventSource::readHotplugEvents() {
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) {
            const std::filesystem::path path(node);
            if (path.parent_path() == inputDirectory_ && std::strcmp(action, "add") == 0)
                deviceAdded(path);
            else if (std::strcmp(action, "remove") == 0)
                deviceRemoved(path);
        }
        udev_device_unref(device);
    }
}

} // namespace tavik
