// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainQueue.h"

#include <algorithm>
#include <memory>

namespace tavik {
namespace {

// Keeps a delayed task's timer alive as a child of the task's context, so that the
// context's destruction also stops the timer.
class PendingTask final : public QObject {
public:
    explicit PendingTask(QObject* context) : QObject(context) {}
    std::unique_ptr<Clock::Timer> timer;
};

} // namespace

void MainQueue::async(QObject* context, std::function<void()> task) {
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

void MainQueue::asyncAfter(QObject* context, Clock& clock, Clock::Duration delay,
                           std::function<void()> task) {
    const Clock::TimePoint due = clock.now() + delay;
    // The timer is started on the main thread itself: timers belong to the main thread.
    async(context, [context, &clock, due, task = std::move(task)]() mutable {
        auto* pending = new PendingTask(context);
        pending->timer = clock.once(std::max(due - clock.now(), Clock::Duration::zero()),
                                    [pending, task = std::move(task)] {
                                        const auto run = task;
                                        delete pending; // ends this timer: it fires once
                                        run();
                                    });
    });
}

} // namespace tavik
