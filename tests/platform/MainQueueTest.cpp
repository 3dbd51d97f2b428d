// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainQueue.h"

#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <gmock/gmock.h>
#include <memory>
#include <thread>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

class MainQueueTest : public testing::Test {
protected:
    std::function<void()> note(const std::string& name) {
        return [this, name] {
            names.push_back(name);
            times.push_back(clock.now() - start);
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        };
    }

    test::ManualClock clock;
    const Clock::TimePoint start = clock.now();
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::vector<std::string> names;
    std::vector<Clock::Duration> times;
    bool onMainThread = true;
};

TEST_F(MainQueueTest, RunsTasksOnTheMainThreadInOrderOnceItsLoopRuns) {
    MainQueue::async(context.get(), note("first"));
    std::thread([&] { MainQueue::async(context.get(), note("second")); }).join();
    EXPECT_TRUE(names.empty()); // never inline, also when called on the main thread
    QCoreApplication::processEvents();
    EXPECT_THAT(names, ElementsAre("first", "second"));
    EXPECT_TRUE(onMainThread);
}

TEST_F(MainQueueTest, ADelayedTaskRunsWhenTheClockReachesItsTimeNotBefore) {
    std::thread([&] {
        MainQueue::asyncAfter(context.get(), clock, 100ms, note("delayed"));
    }).join();
    QCoreApplication::processEvents(); // starts the timer on the main thread
    clock.advance(99ms);
    EXPECT_TRUE(names.empty());
    clock.advance(1ms);
    EXPECT_THAT(names, ElementsAre("delayed"));
    EXPECT_THAT(times, ElementsAre(100ms));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST_F(MainQueueTest, TasksDueTogetherRunInTheOrderOfTheCalls) {
    MainQueue::asyncAfter(context.get(), clock, 30ms, note("30 first"));
    MainQueue::asyncAfter(context.get(), clock, 10ms, note("10"));
    MainQueue::asyncAfter(context.get(), clock, 30ms, note("30 second"));
    MainQueue::asyncAfter(context.get(), clock, 0ms, note("0"));
    QCoreApplication::processEvents();
    clock.advance(1h);
    EXPECT_THAT(names, ElementsAre("0", "10", "30 first", "30 second"));
    EXPECT_THAT(times, ElementsAre(0ms, 10ms, 30ms, 30ms));
}

// The main thread may take the call up late; the delay still counts from the call.
TEST_F(MainQueueTest, ADelayCountsFromTheCallNotFromItsHandOver) {
    MainQueue::asyncAfter(context.get(), clock, 100ms, note("first"));
    MainQueue::asyncAfter(context.get(), clock, 100ms, note("second"));
    clock.advance(60ms);
    QCoreApplication::processEvents();
    clock.advance(39ms);
    EXPECT_TRUE(names.empty());
    clock.advance(1ms);
    EXPECT_THAT(names, ElementsAre("first", "second"));
    EXPECT_THAT(times, ElementsAre(100ms, 100ms));

    MainQueue::asyncAfter(context.get(), clock, 10ms, note("overdue"));
    clock.advance(20ms);
    QCoreApplication::processEvents();
    clock.advance(0s); // overdue when handed over: runs at the next chance
    EXPECT_THAT(names, ElementsAre("first", "second", "overdue"));
}

TEST_F(MainQueueTest, NothingRunsOnceTheContextIsGone) {
    MainQueue::async(context.get(), note("posted"));
    MainQueue::asyncAfter(context.get(), clock, 10ms, note("started"));
    QCoreApplication::processEvents();
    ASSERT_THAT(names, ElementsAre("posted"));
    EXPECT_EQ(clock.activeTimerCount(), 1u);
    MainQueue::async(context.get(), note("posted later"));
    MainQueue::asyncAfter(context.get(), clock, 10ms, note("not handed over yet"));
    context.reset();
    EXPECT_EQ(clock.activeTimerCount(), 0u); // the context's timers stop with it
    QCoreApplication::processEvents();
    clock.advance(1h);
    EXPECT_THAT(names, ElementsAre("posted"));
    EXPECT_EQ(clock.activeTimerCount(), 0u);
}

} // namespace
} // namespace tavik
