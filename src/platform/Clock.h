// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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

    // How a worker thread waits for a time on this clock: the thread guards its state
    // with a mutex and sleeps here with that mutex held, until woken or due.
    class Sleeper {
    public:
        virtual ~Sleeper() = default;
        // Blocks until wake() or until the clock reaches `until` (without one, only until
        // woken); may return early. `lock` holds the sleeper's mutex.
        virtual void wait(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until) = 0;
        // Ends the wait; called with the sleeper's mutex held, after changing what the
        // waiting thread looks at.
        virtual void wake() = 0;
    };

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Calls `action` on the main thread every `interval` until the timer is destroyed.
    virtual std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) = 0;
    // Calls `action` on the main thread once, after `delay`, unless the timer is
    // destroyed first.
    virtual std::unique_ptr<Timer> once(Duration delay, std::function<void()> action) = 0;
    // A sleeper for a thread off the main thread whose state `mutex` guards; any thread.
    // The sleeper must be destroyed before the mutex.
    virtual std::unique_ptr<Sleeper> sleeper(std::mutex& mutex) = 0;

    // The steady clock with Qt timers; timers must be started on the main thread.
    // now() may be read on any thread.
    static Clock& system();
};

} // namespace tavik
