// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialQueue.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <pthread.h>
#include <stdexcept>

namespace tavik {
namespace {

thread_local const SerialQueue* currentQueue = nullptr;

// std heaps put the largest element first; "larger" here means due later.
bool dueLater(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

} // namespace

SerialQueue::SerialQueue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock), sleeper_(clock.sleeper(mutex_)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    shutDown();
}

void SerialQueue::shutDown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !worker_.joinable())
            return;
        stopping_ = true;
        sleeper_->wake();
    }
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    else if (worker_.joinable())
        worker_.detach();
    std::unique_ptr<Clock::Sleeper> sleeper;
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
        sleeper = std::move(sleeper_);
    }
    // The worker never sleeps again, so a clock that waits for its sleepers must forget
    // this one. A clock may take the queue's lock while it tracks its sleepers, so the
    // sleeper ends outside that lock.
    sleeper.reset();
}

void SerialQueue::async(Task task) {
    enqueue(clock_.now(), std::move(task));
}

void SerialQueue::asyncAfter(Clock::Duration delay, Task task) {
    enqueue(clock_.now() + delay, std::move(task));
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    // Completion is signalled when the queued copy of the task is destroyed: after it
    // ran, or unrun when the queue shuts down first.
    struct Completion {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
        bool ran = false;
        std::exception_ptr failure;
    };
    struct Signal {
        explicit Signal(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
        Signal(const Signal&) = delete;
        std::shared_ptr<Completion> completion;
        ~Signal() {
            std::lock_guard lock(completion->mutex);
            completion->done = true;
            completion->signal.notify_all();
        }
    };
    auto completion = std::make_shared<Completion>();
    auto signal = std::make_shared<Signal>(completion);
    enqueue(clock_.now(), [signal = std::move(signal), &task] {
        try {
            task();
        } catch (...) {
            signal->completion->failure = std::current_exception();
        }
        signal->completion->ran = true;
    });
    std::unique_lock lock(completion->mutex);
    completion->signal.wait(lock, [&] { return completion->done; });
    if (completion->failure)
        std::rethrow_exception(completion->failure);
    if (!completion->ran)
        throw std::runtime_error("The queue " + label_ + " shut down before the task ran");
}

bool SerialQueue::isCurrent() const {
    return currentQueue == this;
}

void SerialQueue::pause(Clock::Duration delay) {
    std::unique_lock lock(mutex_);
    const auto until = clock_.now() + delay;
    while (!stopping_ && clock_.now() < until)
        sleeper_->wait(lock, until);
}

void SerialQueue::enqueue(Clock::TimePoint due, Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    entries_.push_back({due, nextOrder_++, std::move(task)});
    std::push_heap(entries_.begin(), entries_.end(), dueLater<Entry, Entry>);
    sleeper_->wake();
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters; keep the distinctive end of the label.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    currentQueue = this;

    std::unique_lock lock(mutex_);
    while (true) {
        if (stopping_)
            return;
        if (entries_.empty()) {
            sleeper_->wait(lock, std::nullopt);
            continue;
        }
        const auto due = entries_.front().due;
        if (due > clock_.now()) {
            sleeper_->wait(lock, due);
            continue;
        }
        std::pop_heap(entries_.begin(), entries_.end(), dueLater<Entry, Entry>);
        Task task = std::move(entries_.back().task);
        entries_.pop_back();
        lock.unlock();
        task();
        task = nullptr; // release what the task captured before taking the lock again
        lock.lock();
    }
}

} // namespace tavik
