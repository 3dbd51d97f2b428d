// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik {

// A serial task queue: one worker thread runs the tasks one after another, in the order
// they became due (FIFO for tasks queued without a delay, and for equal due times).
// Delays are measured on the queue's clock.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string label, Clock& clock = Clock::system());
    // Lets the task that is running finish, drops the ones still waiting and joins.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    void asyncAfter(Clock::Duration delay, Task task);
    // Runs the task on the queue and waits for it; an exception it throws is rethrown
    // here. On the queue itself the task runs at once, since waiting would never end.
    void sync(const Task& task);
    // Whether the calling code runs on this queue.
    bool isCurrent() const;
    // For a task on this queue: holds the queue for `delay` before the task goes on.
    // Ends early when the queue shuts down.
    void pause(Clock::Duration delay);
    // Same as the destructor, for owners that must stop the queue before their members.
    void shutDown();

    const std::string& label() const { return label_; }

private:
    struct Entry {
        Clock::TimePoint due;
        std::uint64_t order;
        Task task;
    };

    void enqueue(Clock::TimePoint due, Task task);
    void run();

    const std::string label_;
    Clock& clock_;
    std::mutex mutex_;
    std::unique_ptr<Clock::Sleeper> sleeper_; // under mutex_; gone once shut down
    std::vector<Entry> entries_;              // a heap, earliest due first
    std::uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace tavik
