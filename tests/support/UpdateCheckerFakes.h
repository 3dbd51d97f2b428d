// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/UpdateChecker.h"

#include <QCoreApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace tavik::test {

// Repeating timers on a clock that only the test moves.
class ManualTimers {
public:
    UpdateChecker::RepeatingTimerSource source() {
        return [this](std::chrono::milliseconds interval, std::function<void()> tick) {
            auto handle = std::make_unique<QObject>();
            timers.push_back({interval, now + interval, std::move(tick), handle.get()});
            QObject::connect(handle.get(), &QObject::destroyed, [this, id = handle.get()] {
                std::erase_if(timers, [id](const Timer& t) { return t.handle == id; });
            });
            return handle;
        };
    }
    // Moves the clock, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by) {
        const auto end = now + by;
        while (true) {
            auto due =
                std::min_element(timers.begin(), timers.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (due == timers.end() || due->due > end)
                break;
            now = due->due;
            due->due += due->interval;
            due->tick();
        }
        now = end;
    }

    struct Timer {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds due;
        std::function<void()> tick;
        QObject* handle;
    };
    std::chrono::milliseconds now{0};
    std::vector<Timer> timers;
};

// Fetches that the test answers.
class FakeFetches {
public:
    class Fetch final : public ReleaseFeedFetch {
    public:
        explicit Fetch(FakeFetches& owner) : owner_(owner) {}
        void start(Completion completion) override {
            ++owner_.started;
            owner_.pending = std::move(completion);
        }

    private:
        FakeFetches& owner_;
    };

    std::function<std::unique_ptr<ReleaseFeedFetch>()> factory() {
        return [this] { return std::make_unique<Fetch>(*this); };
    }
    // Completes the running fetch, as the request does, and lets the hand-over to the
    // main thread run.
    void complete(ReleaseFeedFetch::Result result) {
        ASSERT_TRUE(pending) << "no fetch is running";
        auto completion = std::move(pending);
        pending = nullptr;
        completion(std::move(result));
        QCoreApplication::processEvents();
    }

    int started = 0;
    ReleaseFeedFetch::Completion pending;
};

} // namespace tavik::test
