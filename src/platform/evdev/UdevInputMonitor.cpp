// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/UdevInputMonitor.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>
#include <unistd.h>

namespace tavik {
namespace {
// More keyboards than any desk holds; the rest is not looked at.
constexpr std::size_t kMaxKeyboards = 256;
// Without the daemon's control socket, libudev's monitor is created but never hears
// anything: the daemon is the one who sends the events.
constexpr const char* kUdevDaemonSocket = "/run/udev/control";

InputDeviceMonitor::Change changeOf(const char* action) {
    if (action && std::strcmp(action, "add") == 0)
        return InputDeviceMonitor::Change::added;
    if (action && std::strcmp(action, "remove") == 0)
        return InputDeviceMonitor::Change::removed;
    return InputDeviceMonitor::Change::other;
}
} // namespace

UdevInputMonitor::UdevInputMonitor() : udev_(udev_new()) {
    if (!udev_ || ::access(kUdevDaemonSocket, F_OK) != 0)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        if (monitor_)
            udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return;
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &lifetime_,
                     [this] { readChanges(); });
}

UdevInputMonitor::~UdevInputMonitor() {
    notifier_.reset();
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

std::vector<std::filesystem::path> UdevInputMonitor::keyboardNodes() {
    std::vector<std::filesystem::path> nodes;
    udev_enumerate* enumerate = udev_ ? udev_enumerate_new(udev_) : nullptr;
    if (!enumerate)
        return nodes;
    udev_enumerate_add_match_subsystem(enumerate, "input");
    udev_enumerate_add_match_property(enumerate, "ID_INPUT_KEYBOARD", "1");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        if (nodes.size() == kMaxKeyboards)
            break;
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        const char* node = device ? udev_device_get_devnode(device) : nullptr;
        if (node && std::filesystem::path(node).filename().string().starts_with("event"))
            nodes.emplace_back(node);
        if (device)
            udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return nodes;
}

void UdevInputMonitor::readChanges() {
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* node = udev_device_get_devnode(device);
        const auto change = changeOf(udev_device_get_action(device));
        const std::filesystem::path path(node ? node : "");
        udev_device_unref(device);
        notify(change, path);
    }
}

} // namespace tavik
