// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/KeyEventDispatcher.h"
#include "platform/KeyEventSource.h"

namespace tavik {

// A key event source driven by hand, for tests and benchmarks: deliver() hands an event
// to every matching subscription, as a backend would from its event loop.
class FakeKeyEventSource : public KeyEventSource {
public:
    FakeKeyEventSource();

    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override;

    void deliver(const KeyEvent& event) { dispatcher_.dispatch(event); }
    void keyDown(int macKeyCode, std::uint64_t flags = 0, bool isAutoRepeat = false);
    void keyUp(int macKeyCode, std::uint64_t flags = 0);
    void flagsChanged(int macKeyCode, std::uint64_t flags);

    // When false, subscribe() fails, as when no backend can capture.
    bool canSubscribe = true;
    // What every subscription reports from isEnabled() while it is not cancelled.
    bool enabled = true;
    int subscribeCount = 0;
    bool hasSubscribers() const { return !dispatcher_.isEmpty(); }

private:
    KeyEventDispatcher dispatcher_;
};

} // namespace tavik
