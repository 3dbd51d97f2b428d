// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/KeyboardDeviceAccess.h"

#include "platform/Log.h"

#include <cerrno>
#include <unistd.h>

namespace tavik {
namespace {
constexpr auto kAnswerLifetimeWithoutMonitor = std::chrono::seconds(2);

bool mayRead(const std::filesystem::path& node, int& error) {
    if (::access(node.c_str(), R_OK) == 0)
        return true;
    error = errno;
    return false;
}
} // namespace

KeyboardDeviceAccess::KeyboardDeviceAccess(InputDeviceMonitor& devices, Clock& clock,
                                           ReadCheck canRead)
    : devices_(devices), clock_(clock), canRead_(canRead ? std::move(canRead) : &mayRead) {
    devices_.addListener(this, [this](InputDeviceMonitor::Change, const std::filesystem::path&) {
        answer_.reset();
    });
}

KeyboardDeviceAccess::~KeyboardDeviceAccess() {
    devices_.removeListener(this);
}

AccessStatus KeyboardDeviceAccess::status() {
    if (!isAnswerCurrent()) {
        answer_ = check();
        answeredAt_ = clock_.now();
    }
    return *answer_;
}

bool KeyboardDeviceAccess::isAnswerCurrent() const {
    if (!answer_)
        return false;
    return devices_.isAvailable() || clock_.now() - answeredAt_ < kAnswerLifetimeWithoutMonitor;
}

AccessStatus KeyboardDeviceAccess::check() {
    if (!devices_.isAvailable() && !warnedAboutMonitor_) {
        warnedAboutMonitor_ = true;
        logLine(
            "⚠️ udev's device monitor is unavailable: keyboard access is checked every 2 s");
    }
    bool refused = false;
    for (const auto& node : devices_.keyboardNodes()) {
        int error = 0;
        if (canRead_(node, error))
            return AccessStatus::granted;
        refused = refused || error == EACCES || error == EPERM;
    }
    return refused ? AccessStatus::denied : AccessStatus::unknown;
}

} // namespace tavik
