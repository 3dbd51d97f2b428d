// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <tuple>
#include <utility>

namespace tavik::test {

class ManualClock::Handle final : public Clock::Timer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { entry_->active = false; }

private:
    std::shared_ptr<Entry> entry_;
};

// Sleeps until woken: the time only moves inside advance(), which wakes every sleeper
// and then waits until each is asleep again with nothing due.
class ManualClock::ThreadSleeper final : public Clock::Sleeper {
public:
    ThreadSleeper(ManualClock& clock, std::mutex& mutex) : clock_(clock), mutex_(mutex) {
        std::lock_guard lock(clock_.sleepersMutex_);
        clock_.sleepers_.push_back(this);
    }
    ~ThreadSleeper() override {
        std::lock_guard lock(clock_.sleepersMutex_);
        std::erase(clock_.sleepers_, this);
    }

    void wait(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until) override {
        asleep_ = true;
        woken_ = false;
        until_ = until;
        settled_.notify_all();
        wake_.wait(lock);
        asleep_ = false;
    }
    void wake() override {
        woken_ = true;
        wake_.notify_all();
    }

    // Lets the thread see the current time and waits until it sleeps with nothing due.
    // Returns whether it was so already, and the time it waits for.
    std::pair<bool, std::optional<TimePoint>> settle() {
        std::unique_lock lock(mutex_);
        const auto settled = [this] {
            return asleep_ && !woken_ && (!until_ || *until_ > clock_.now());
        };
        const bool already = settled();
        if (!already) {
            wake_.notify_all();
            settled_.wait(lock, settled);
        }
        return {already, until_};
    }

private:
    ManualClock& clock_;
    std::mutex& mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    // Under mutex_.
    bool asleep_ = false;
    bool woken_ = false;
    std::optional<TimePoint> until_;
};

std::unique_ptr<Clock::Timer> ManualClock::repeating(Duration interval,
                                                     std::function<void()> action) {
    return start(interval, true, std::move(action));
}

std::unique_ptr<Clock::Timer> ManualClock::once(Duration delay, std::function<void()> action) {
    return start(delay, false, std::move(action));
}

std::unique_ptr<Clock::Sleeper> ManualClock::sleeper(std::mutex& mutex) {
    return std::make_unique<ThreadSleeper>(*this, mutex);
}

std::unique_ptr<Clock::Timer> ManualClock::start(Duration interval, bool repeats,
                                                 std::function<void()> action) {
    auto entry = std::make_shared<Entry>(
        Entry{now() + interval, interval, repeats, nextOrder_++, std::move(action)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(std::move(entry));
}

void ManualClock::advance(Duration step) {
    const TimePoint target = now() + step;
    while (true) {
        const std::optional<TimePoint> sleeperDue = settleSleepers();
        const auto timer = nextDueBy(target);
        if (timer && (!sleeperDue || timer->due <= *sleeperDue)) {
            now_ = timer->due;
            fire(*timer);
        } else if (sleeperDue && *sleeperDue <= target) {
            now_ = *sleeperDue;
        } else {
            break;
        }
    }
    now_ = target;
}

void ManualClock::fire(Entry& entry) {
    if (entry.repeats)
        entry.due += std::max(entry.interval, Duration(1));
    else
        entry.active = false;
    // A copy: the action may destroy its own timer, or start others.
    const auto action = entry.action;
    action();
}

std::optional<Clock::TimePoint> ManualClock::settleSleepers() {
    // A round that found a thread busy may have left work for another thread or handed
    // some to the main thread: done when a round finds every thread asleep.
    while (true) {
        bool quiet = true;
        std::optional<TimePoint> earliest;
        {
            std::lock_guard lock(sleepersMutex_);
            for (ThreadSleeper* sleeper : sleepers_) {
                const auto [already, until] = sleeper->settle();
                quiet = quiet && already;
                if (until && (!earliest || *until < *earliest))
                    earliest = until;
            }
        }
        if (quiet)
            return earliest;
        QCoreApplication::processEvents();
    }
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
