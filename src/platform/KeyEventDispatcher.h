// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/KeyEventSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavik {

// The subscriptions of one backend and the delivery of its events to them. A handler
// may cancel any subscription, or add one, while an event is being delivered.
// Main thread only.
class KeyEventDispatcher {
public:
    // `backendEnabled` answers isEnabled() for every live subscription.
    explicit KeyEventDispatcher(std::function<bool()> backendEnabled);
    ~KeyEventDispatcher();
    KeyEventDispatcher(const KeyEventDispatcher&) = delete;
    KeyEventDispatcher& operator=(const KeyEventDispatcher&) = delete;

    std::unique_ptr<KeyEventSubscription> add(std::uint64_t eventMask,
                                              KeyEventSource::Handler handler);

    void dispatch(const KeyEvent& event);

    bool isEmpty() const;

    // Called after a cancellation leaves no subscription. Backends release their devices
    // from here, so it must not run while the backend is reading: they defer the work.
    std::function<void()> onEmpty;

private:
    struct Entry;
    struct State;
    class Subscription;

    std::shared_ptr<State> state_;
};

} // namespace tavik
