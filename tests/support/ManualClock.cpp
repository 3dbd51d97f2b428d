// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ManualClock.h"

#include <algorithm>
#include <tuple>

namespace tavik::test {

class ManualClock::Handle final : public Clock::Timer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->active = false; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<Clock::Timer> ManualClock::repeating(Duration interval,
                                                     std::function<void()> action) {
    return start(interval, true, std::move(action));
}

std::unique_ptr<Clock::Timer> ManualClock::once(Duration delay, std::function<void()> action) {
    return start(delay, false, std::move(action));
}

std::unique_ptr<Clock::Timer> ManualClock::start(Duration interval, bool repeats,
                                                 std::function<void()> action) {
    auto entry = std::make_shared<Entry>(
        Entry{now_ + interval, interval, repeats, nextOrder_++, std::move(action)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(std::move(entry));
}

void ManualClock::advance(Duration step) {
    const TimePoint target = now_ + step;
    while (const auto entry = nextDueBy(target)) {
        now_ = entry->due;
        if (entry->repeats)
            entry->due += std::max(entry->interval, Duration(1));
        else
            entry->active = false;
        // A copy: the action may destroy its own timer, or start others.
        const auto action = entry->action;
        action();
    }
    now_ = target;
}

std::size_t ManualClock::activeTimerCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->active; }));
}

std::shared_ptr<ManualClock::Entry> ManualClock::nextDueBy(TimePoint limit) {
    std::erase_if(entries_, [](const auto& e) { return !e->active; });
    const auto next =
        std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return std::tie(a->due, a->order) < std::tie(b->due, b->order);
        });
    if (next == entries_.end() || (*next)->due > limit)
        return nullptr;
    return *next;
}

} // namespace tavik::test
