// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DisplayKeyCapture.h"
#include "platform/fake/FakeKeyEventSource.h"

namespace tavik {

// A display whose presence a test sets; `keys` delivers its events.
class FakeDisplayKeyCapture : public DisplayKeyCapture {
public:
    std::unique_ptr<KeyEventSubscription> subscribe(std::uint64_t eventMask,
                                                    Handler handler) override {
        return usable ? keys.subscribe(eventMask, std::move(handler)) : nullptr;
    }
    bool isUsable() override { return usable; }

    bool usable = true;
    FakeKeyEventSource keys;
};

} // namespace tavik
