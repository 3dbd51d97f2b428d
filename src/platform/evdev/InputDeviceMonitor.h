// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace tavik {

// udev's view of the input devices: which are keyboards, and when any of them changes.
// One instance serves every listener. Main thread only.
class InputDeviceMonitor {
public:
    enum class Change { added, removed, other };
    using Listener = std::function<void(Change, const std::filesystem::path& node)>;

    virtual ~InputDeviceMonitor() = default;

    // The device nodes of the input devices udev classifies as keyboards.
    virtual std::vector<std::filesystem::path> keyboardNodes() = 0;

    // False when changes cannot be heard (no udev daemon, as in containers).
    virtual bool isAvailable() const = 0;

    // Every change of an input device goes to every listener until its owner is removed.
    void addListener(const void* owner, Listener listener) {
        listeners_.emplace_back(owner, std::move(listener));
    }
    void removeListener(const void* owner) {
        std::erase_if(listeners_, [owner](const auto& entry) { return entry.first == owner; });
    }

protected:
    void notify(Change change, const std::filesystem::path& node) {
        // A listener may remove itself or another: work on a copy.
        const auto listeners = listeners_;
        for (const auto& [owner, listener] : listeners)
            listener(change, node);
    }

private:
    std::vector<std::pair<const void*, Listener>> listeners_;
};

} // namespace tavik
