// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/KeyEventSource.h"

namespace tavik {

// Key capture through the display server: needs no extra rights, but in a Wayland session
// it hears only keys typed into XWayland windows. Main thread only.
class DisplayKeyCapture : public KeyEventSource {
public:
    // True when the display is reachable and offers raw key events.
    virtual bool isUsable() = 0;
};

} // namespace tavik
