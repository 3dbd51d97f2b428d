// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/HotkeyGate.h"

namespace tavik {

HotkeyGate::Configuration HotkeyGate::read() const {
    std::lock_guard guard(lock_);
    return {configuredPosition_, configuredModifiers_};
}

void HotkeyGate::store(std::optional<std::int64_t> configuredPosition,
                       std::uint64_t configuredModifiers) {
    std::lock_guard guard(lock_);
    configuredPosition_ = configuredPosition;
    configuredModifiers_ = configuredModifiers;
}

} // namespace tavik
