// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/EvdevKeyEventSource.h"

#include "platform/Log.h"
#include "platform/evdev/EvdevEventReader.h"
#include "platform/evdev/LibevdevDeviceFeed.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tavik {

struct EvdevKeyEventSource::Device {
    std::filesystem::path node;
    int id;
    std::unique_ptr<EvdevDeviceFeed> feed;
    std::unique_ptr<QSocketNotifier> notifier;
};

namespace {
// The notifier may be the sender of the signal being handled: let the event loop
// delete it.
void retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}
} // namespace

EvdevKeyEventSource::EvdevKeyEventSource(KeyboardDeviceAccess& access, InputDeviceMonitor* hotplug,
                                         std::filesystem::path inputDirectory, FeedOpener opener)
    : access_(access), hotplug_(hotplug), inputDirectory_(std::move(inputDirectory)),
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
    if (hotplug_)
        hotplug_->addListener(
            this, [this](auto change, const auto& node) { hotplugChanged(change, node); });
}

EvdevKeyEventSource::~EvdevKeyEventSource() {
    if (hotplug_)
        hotplug_->removeListener(this);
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
    if (!hotplug_ || !hotplug_->isAvailable())
        logLine("⚠️ Keyboard hot-plug unavailable: keyboards plugged in later are not heard");
    return true;
}

void EvdevKeyEventSource::stop() {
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
        dropDevice(device, std::generic_category().message(result.error).c_str());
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

void EvdevKeyEventSource::hotplugChanged(InputDeviceMonitor::Change change,
                                         const std::filesystem::path& node) {
    if (change == InputDeviceMonitor::Change::added && node.parent_path() == inputDirectory_)
        deviceAdded(node);
    else if (change == InputDeviceMonitor::Change::removed)
        deviceRemoved(node);
}

} // namespace tavik
