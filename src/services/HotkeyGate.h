// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tavik {

// The parsed stored hotkey: the macOS key code of its key and its modifier bits. Every
// read and write takes the lock, so any thread may consult it.
class HotkeyGate {
public:
    struct Configuration {
        std::optional<std::int64_t> configuredPosition; // none: no usable hotkey
        std::uint64_t configuredModifiers = 0;          // a subset of ModifierFlag::all
    };

    Configuration read() const;
    void store(std::optional<std::int64_t> configuredPosition, std::uint64_t configuredModifiers);

private:
    mutable std::mutex lock_;
    std::optional<std::int64_t> configuredPosition_;
    std::uint64_t configuredModifiers_ = 0;
};

} // namespace tavik
