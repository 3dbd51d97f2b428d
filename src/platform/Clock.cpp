// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <QTimer>

namespace tavik {
namespace {

class QtTimer final : public Clock::Timer {
public:
    QtTimer(Clock::Duration interval, bool singleShot, std::function<void()> action) {
        timer_.setSingleShot(singleShot);
        // The connection owns the action, so an action that destroys this timer
        // finishes running first.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(action));
        timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
    }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) override {
        return std::make_unique<QtTimer>(interval, false, std::move(action));
    }
    std::unique_ptr<Timer> once(Duration delay, std::function<void()> action) override {
        return std::make_unique<QtTimer>(delay, true, std::move(action));
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tavik
