// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake/FakeKeyEventSource.h"

namespace tavik {

FakeKeyEventSource::FakeKeyEventSource() : dispatcher_([this] { return enabled; }) {}

std::unique_ptr<KeyEventSubscription> FakeKeyEventSource::subscribe(std::uint64_t eventMask,
                                                                    Handler handler) {
    if (!canSubscribe)
        return nullptr;
    ++subscribeCount;
    return dispatcher_.add(eventMask, std::move(handler));
}

void FakeKeyEventSource::keyDown(int macKeyCode, std::uint64_t flags, bool isAutoRepeat) {
    deliver({KeyEventType::keyDown, macKeyCode, flags, isAutoRepeat});
}

void FakeKeyEventSource::keyUp(int macKeyCode, std::uint64_t flags) {
    deliver({KeyEventType::keyUp, macKeyCode, flags, false});
}

void FakeKeyEventSource::flagsChanged(int macKeyCode, std::uint64_t flags) {
    deliver({KeyEventType::flagsChanged, macKeyCode, flags, false});
}

} // namespace tavik
