// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialQueue.h"

#include "support/ManualClock.h"

#include <atomic>
#include <future>
#include <gmock/gmock.h>
#include <stdexcept>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Fifty tasks check that none overlaps another. fetch_add returns how many tasks were running
// before, so any non-zero value means two ran at once.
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
    // An empty task waits behind every earlier one. Once it returns, all fifty have run and order
    // can be read here.
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    // Sorted means the tasks ran in the order they were queued.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(SerialQueueTest, SyncWaitsAndPassesExceptionsOn) {
    SerialQueue queue("test.queue");
    int value = 0;
    queue.sync([&] {
        // If sync returned before the task finished, the delay leaves value still at 0.
        std::this_thread::sleep_for(20ms);
        value = 42;
    });
    EXPECT_EQ(value, 42);
    // The exception thrown on the queue surfaces from sync in the caller.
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

// What the tasks below record. Read on the main thread after advance(), which waits
// until the queue sleeps again: the queue's lock orders the reads after the writes.
struct Record {
    std::vector<std::string> names;
    std::vector<Clock::Duration> times; // from the queue's start
};

// Member order matters. start reads clock, and the queue is built on clock. The queue, declared
// last, is destroyed first, before the record and clock its tasks use.
class SerialQueueClockTest : public testing::Test {
protected:
    // Makes a task that, when it runs, records its name and the clock's time since start.
    SerialQueue::Task note(const std::string& name) {
        return [this, name] {
            record.names.push_back(name);
            record.times.push_back(clock.now() - start);
        };
    }

    test::ManualClock clock;
    const Clock::TimePoint start = clock.now();
    Record record;
    SerialQueue queue{"test.queue", clock};
};

TEST_F(SerialQueueClockTest, ADelayedTaskRunsWhenTheClockReachesItsTimeNotBefore) {
    queue.asyncAfter(100ms, note("delayed"));
    // One millisecond short of the due time nothing has run; the next millisecond reaches it
    // exactly.
    clock.advance(99ms);
    EXPECT_TRUE(record.names.empty());
    clock.advance(1ms);
    EXPECT_THAT(record.names, ElementsAre("delayed"));
    EXPECT_THAT(record.times, ElementsAre(100ms));
    // A delayed task runs once, however far the clock moves later.
    clock.advance(1h);
    EXPECT_EQ(record.names.size(), 1u);
}

TEST_F(SerialQueueClockTest, TasksRunInTheOrderTheyFallDueAndInQueueOrderWhenDueTogether) {
    std::vector<std::string> expected;
    // Expected order: all eight delay-0 tasks by index, then the delay-10 ones, then the delay-30
    // ones.
    for (const int delay : {0, 10, 30}) {
        for (int i = 0; i < 8; ++i)
            expected.push_back(std::to_string(delay) + "/" + std::to_string(i));
    }
    // Tasks are queued interleaved as 30, 0, 10 per index. Half of the delay-0 tasks go through
    // async and half through asyncAfter(0); both count as due now and keep the order they were
    // queued in.
    for (int i = 0; i < 8; ++i) {
        for (const int delay : {30, 0, 10}) {
            const auto name = std::to_string(delay) + "/" + std::to_string(i);
            if (delay == 0 && i % 2 == 0)
                queue.async(note(name));
            else
                queue.asyncAfter(std::chrono::milliseconds(delay), note(name));
        }
    }
    clock.advance(0s); // tasks due now do not wait for the clock
    EXPECT_THAT(record.names, ElementsAreArray(expected.begin(), expected.begin() + 8));
    // times[8] is 10ms and times[16] is 30ms. During one long step, the clock reads each task's
    // due time when it runs, not the step's end.
    clock.advance(1h); // one step past all of them still runs each at its own time
    EXPECT_THAT(record.names, ElementsAreArray(expected));
    EXPECT_EQ(record.times[8], 10ms);
    EXPECT_EQ(record.times[16], 30ms);
    EXPECT_EQ(record.times.back(), 30ms);
}

TEST_F(SerialQueueClockTest, ADelayCountsFromTheCallAlsoOnTheQueue) {
    // The task queued at 0 asks for 20ms, and so does the one that runs at 5ms, so they fall due
    // at 20ms and 25ms.
    queue.async([this] { queue.asyncAfter(20ms, note("queued at 0")); });
    queue.asyncAfter(5ms, [this] { queue.asyncAfter(20ms, note("queued at 5")); });
    // At 24ms only the first is due.
    clock.advance(24ms);
    EXPECT_THAT(record.names, ElementsAre("queued at 0"));
    clock.advance(1ms);
    EXPECT_THAT(record.names, ElementsAre("queued at 0", "queued at 5"));
    EXPECT_THAT(record.times, ElementsAre(20ms, 25ms));
}

TEST_F(SerialQueueClockTest, APauseHoldsTheQueueOnTheClock) {
    // The pause holds the queue thread until the clock has moved 50ms, so next, queued behind it,
    // waits as well.
    queue.async([this] {
        note("before")();
        queue.pause(50ms);
        note("after")();
    });
    queue.async(note("next"));
    clock.advance(49ms);
    EXPECT_THAT(record.names, ElementsAre("before"));
    clock.advance(1ms);
    EXPECT_THAT(record.names, ElementsAre("before", "after", "next"));
    EXPECT_THAT(record.times, ElementsAre(0ms, 50ms, 50ms));
}

TEST(SerialQueueTest, ShuttingDownDropsWaitingTasksAndEndsAPause) {
    test::ManualClock clock;
    auto queue = std::make_unique<SerialQueue>("test.queue", clock);
    const auto held = std::make_shared<int>(0);
    bool ran = false, paused = false;
    // The 10s task holds a copy of held, so the use count shows whether the queue still keeps the
    // task.
    queue->asyncAfter(10s, [held, &ran] { ran = true; });
    queue->async([&] {
        queue->pause(1h);
        paused = true;
    });
    // Lets the queue start the second task, which enters its hour-long pause.
    clock.advance(0s);
    queue->shutDown(); // returns while the clock stands still
    EXPECT_TRUE(paused);
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1); // the dropped task is gone with what it held
    // After shutDown, sync throws instead of waiting.
    EXPECT_THROW(queue->sync([] {}), std::runtime_error);
    clock.advance(1h); // the clock no longer waits for the queue
    EXPECT_FALSE(ran);
    queue.reset(); // a second shut-down is harmless
}

TEST(SerialQueueTest, DestroyingAQueueDropsItsDelayedTasks) {
    test::ManualClock clock;
    const auto held = std::make_shared<int>(0);
    {
        SerialQueue queue("test.queue", clock);
        queue.asyncAfter(1s, [held] {});
        queue.asyncAfter(2s, [held] {});
        clock.advance(500ms);
        // The local copy, plus one in each of the two waiting tasks.
        EXPECT_EQ(held.use_count(), 3);
    }
    // Destroying the queue destroyed both unrun tasks.
    EXPECT_EQ(held.use_count(), 1);
    // Advancing the clock after the queue is gone must not reach the queue.
    clock.advance(1h);
}

// The application's queue waits on the system clock.
TEST(SerialQueueTest, OnTheSystemClockADelayedTaskWaitsAtLeastItsDelay) {
    // With no clock argument, the queue waits on the system clock.
    SerialQueue queue("test.queue");
    std::vector<std::string> order;
    std::promise<Clock::Duration> delayed;
    const auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(20ms, [&] {
        order.push_back("delayed");
        delayed.set_value(std::chrono::steady_clock::now() - start);
    });
    queue.async([&] { order.push_back("now"); });
    // Blocks until the delayed task has run. Only a lower bound is checked, since real time may
    // run long.
    EXPECT_GE(delayed.get_future().get(), 20ms);
    queue.sync([] {});
    // now, queued after the delayed task, still ran first.
    EXPECT_THAT(order, ElementsAre("now", "delayed"));
}

} // namespace
} // namespace tavik
