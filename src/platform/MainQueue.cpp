// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainQueue.h"

#include <QTimer>

namespace tavik {

void MainQueue::async(QObject* context, std::function<void()> task,
                      std::chrono::milliseconds delay) {
    // The timer is started on the main thread itself: a thread without an event loop
    // cannot own one.
    QMetaObject::invokeMethod(
        context,
        [context, task = std::move(task), delay]() mutable {
            if (delay.count() <= 0)
                task();
            else
                QTimer::singleShot(delay, context, std::move(task));
        },
        Qt::QueuedConnection);
}

} // namespace tavik
