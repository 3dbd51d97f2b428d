// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace tavik {

// Hands work to the main thread's event loop from any thread.
class MainQueue {
public:
    // Runs `task` on the main thread, after `delay`, unless `context` is destroyed
    // first. `context` must live on the main thread.
    static void async(QObject* context, std::function<void()> task,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0));
};

} // namespace tavik
