// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/InputAccess.h"
#include "platform/evdev/InputDeviceMonitor.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tavik {

// Whether this user may read a keyboard device, answered from udev's list of keyboards
// and the access rights of their nodes, without opening any. The hotkey asks on every key
// event, so the answer is kept until udev reports a change of an input device; without
// udev's monitor it is kept for two seconds. Main thread only.
class KeyboardDeviceAccess {
public:
    // Whether `node` may be read; otherwise the errno that says why.
    using ReadCheck = std::function<bool(const std::filesystem::path& node, int& error)>;

    // The default check is access(2) with R_OK.
    KeyboardDeviceAccess(InputDeviceMonitor& devices, Clock& clock, ReadCheck canRead = {});
    ~KeyboardDeviceAccess();
    KeyboardDeviceAccess(const KeyboardDeviceAccess&) = delete;
    KeyboardDeviceAccess& operator=(const KeyboardDeviceAccess&) = delete;

    // granted when some keyboard may be read; denied when keyboards exist and at least one
    // was refused for lack of rights; unknown otherwise.
    AccessStatus status();

private:
    AccessStatus check();
    bool isAnswerCurrent() const;

    InputDeviceMonitor& devices_;
    Clock& clock_;
    ReadCheck canRead_;
    std::optional<AccessStatus> answer_;
    Clock::TimePoint answeredAt_;
    bool warnedAboutMonitor_ = false;
};

} // namespace tavik
