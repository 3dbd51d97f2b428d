// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavik::test {

// A clock that stands still until the test moves it. Timers fire inside advance(), in
// the order they fall due, each with now() at its due time. Threads that sleep on the
// clock (serial queues) run what falls due inside advance() too, before it moves on,
// and what they hand to the main thread meanwhile is handled there at that moment.
class ManualClock final : public Clock {
public:
    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimePoint now() const override { return now_.load(); }
    std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) override;
    std::unique_ptr<Timer> once(Duration delay, std::function<void()> action) override;
    std::unique_ptr<Sleeper> sleeper(std::mutex& mutex) override;

    // Moves the time forward by `step`, stopping at every moment something falls due.
    // There it fires the timers due, and waits until every thread asleep on the clock
    // has run what is due and sleeps again; while they were busy, it also runs the
    // main thread's posted events. advance(0s) does this for the present moment only.
    // Main thread. The sleeping threads' tasks must not create or end a sleeper of this
    // clock, nor wait for the main thread.
    void advance(Duration step);
    // Timers started and neither destroyed nor, for single shots, fired.
    std::size_t activeTimerCount() const;

private:
    struct Entry {
        TimePoint due;
        Duration interval;
        bool repeats;
        std::uint64_t order;
        std::function<void()> action;
        bool active = true;
    };
    class Handle;
    class ThreadSleeper;

    std::unique_ptr<Timer> start(Duration interval, bool repeats, std::function<void()> action);
    std::shared_ptr<Entry> nextDueBy(TimePoint limit);
    void fire(Entry& entry);
    // Waits until no sleeping thread has anything due; returns the earliest time one of
    // them waits for.
    std::optional<TimePoint> settleSleepers();

    std::atomic<TimePoint> now_{TimePoint(std::chrono::hours(1))};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;

    std::mutex sleepersMutex_;
    std::vector<ThreadSleeper*> sleepers_; // under sleepersMutex_
};

} // namespace tavik::test
