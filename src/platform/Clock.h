// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tavik {

// The time of components with a timer or a time rule. The application runs on the
// system clock and Qt timers of the main thread; tests pass a clock they move by hand.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    // A started timer; destroying it stops it, also from inside its own action.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Calls `action` on the main thread every `interval` until the timer is destroyed.
    virtual std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) = 0;
    // Calls `action` on the main thread once, after `delay`, unless the timer is
    // destroyed first.
    virtual std::unique_ptr<Timer> once(Duration delay, std::function<void()> action) = 0;

    // The steady clock with Qt timers; timers must be started on the main thread.
    static Clock& system();
};

} // namespace tavik
