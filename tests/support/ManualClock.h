// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavik::test {

// A clock that stands still until the test moves it. Timers fire inside advance(), in
// the order they fall due, each with now() at its due time.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) override;
    std::unique_ptr<Timer> once(Duration delay, std::function<void()> action) override;

    // Moves the time forward by `step`, firing every timer that falls due on the way.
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

    std::unique_ptr<Timer> start(Duration interval, bool repeats, std::function<void()> action);
    std::shared_ptr<Entry> nextDueBy(TimePoint limit);

    TimePoint now_{std::chrono::hours(1)};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace tavik::test
