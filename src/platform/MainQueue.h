// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <functional>

namespace tavik {

// Hands work to the main thread's event loop from any thread.
class MainQueue {
public:
    // Runs `task` on the main thread unless `context` is destroyed first. `context` must
    // live on the main thread.
    static void async(QObject* context, std::function<void()> task);
    // The same, once `delay` has passed on `clock` from this call.
    static void asyncAfter(QObject* context, Clock& clock, Clock::Duration delay,
                           std::function<void()> task);
};

} // namespace tavik
