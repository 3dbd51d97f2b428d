// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <QTimer>

namespace tavik {
namespace {

class QtTimer final : public Clock::Timer {
public:
    QtTimer(Clock::Duration interval, bool singleShot, std::function<void()> action)
        : timer_(new QTimer) {
        timer_->setSingleShot(singleShot);
        // Single shots keep the precision QTimer::singleShot gives them: to the
        // millisecond below two seconds, within 5 % above.
        if (singleShot && interval < std::chrono::seconds(2))
            timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(action));
        // Rounded up: a timer never fires before its time.
        timer_->start(std::chrono::ceil<std::chrono::milliseconds>(interval));
    }
    // This may run inside the timer's own tick, so the QTimer stops now and is deleted
    // once that tick is over.
    ~QtTimer() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SystemSleeper final : public Clock::Sleeper {
public:
    void wait(std::unique_lock<std::mutex>& lock, std::optional<Clock::TimePoint> until) override {
        if (until)
            wake_.wait_until(lock, *until);
        else
            wake_.wait(lock);
    }
    void wake() override { wake_.notify_all(); }

private:
    std::condition_variable wake_;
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
    std::unique_ptr<Sleeper> sleeper(std::mutex&) override {
        return std::make_unique<SystemSleeper>();
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tavik
