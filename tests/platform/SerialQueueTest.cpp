// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialQueue.h"

#include <atomic>
#include <future>
#include <gmock/gmock.h>
#include <stdexcept>

namespace tavik {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksOneAfterAnotherInOrder) {
    SerialQueue queue("test.queue");
    std::vector<int> order; // touched only on the queue until sync returns
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(SerialQueueTest, SyncWaitsAndPassesExceptionsOn) {
    SerialQueue queue("test.queue");
    int value = 0;
    queue.sync([&] {
        std::this_thread::sleep_for(20ms);
        value = 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_THROW(queue.sync([] { throw std::logic_error("inside"); }), std::logic_error);
    // The queue still works afterwards.
    queue.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueueTest, KnowsWhetherCodeRunsOnIt) {
    SerialQueue queue("test.queue");
    SerialQueue other("test.other");
    EXPECT_FALSE(queue.isCurrent());
    bool onQueue = false, onOther = true, nestedRan = false;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        onOther = other.isCurrent();
        queue.sync([&] { nestedRan = true; }); // would never end if it waited
    });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onOther);
    EXPECT_TRUE(nestedRan);
}

TEST(SerialQueueTest, DelayedTasksRunWhenDueAndLetOthersPass) {
    SerialQueue queue("test.queue");
    std::vector<std::string> order;
    std::promise<void> done;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayedAt{};
    queue.asyncAfter(60ms, [&] {
        delayedAt = std::chrono::steady_clock::now() - start;
        order.push_back("delayed");
        done.set_value();
    });
    queue.asyncAfter(10ms, [&] { order.push_back("soon"); });
    queue.async([&] { order.push_back("now"); });
    done.get_future().wait();
    EXPECT_THAT(order, testing::ElementsAre("now", "soon", "delayed"));
    EXPECT_GE(delayedAt, 60ms);
}

TEST(SerialQueueTest, ShuttingDownDropsWaitingTasks) {
    auto queue = std::make_unique<SerialQueue>("test.queue");
    std::atomic<bool> ran{false};
    queue->asyncAfter(10s, [&] { ran = true; });
    queue->shutDown();
    EXPECT_FALSE(ran);
    EXPECT_THROW(queue->sync([] {}), std::runtime_error);
    queue.reset(); // a second shut-down is harmless
}

} // namespace
} // namespace tavik
