// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RealtimeScheduling.h"

#include <cstdlib>
#include <future>
#include <gmock/gmock.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace tavik {
namespace {

// Without RealtimeKit (no system bus here) the request falls back quietly, and what it
// reports is what the thread really got.
TEST(RealtimeSchedulingTest, ReportsWhatTheThreadWasGrantedWithoutRealtimeKit) {
    // Points the system bus at a socket that does not exist, so RealtimeKit cannot be reached. The
    // variable stays set for the rest of the test process.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavik-test-bus", 1);
    std::promise<pid_t> started;
    std::promise<void> finish;
    // The thread waits on finish so that its id names a live thread while it is changed and
    // queried.
    std::thread thread([&] {
        started.set_value(gettid());
        finish.get_future().wait();
    });
    const pid_t tid = started.get_future().get();
    const auto result = RealtimeScheduling::request(tid);
    // SCHED_RESET_ON_FORK may be ORed into the returned policy, so it is masked out before
    // comparing.
    const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    sched_getparam(tid, &param);
    finish.set_value();
    thread.join();

    EXPECT_NE(result.grant, RealtimeScheduling::Grant::realtimeKit);
    // A direct grant needs the process itself to be allowed real-time scheduling; otherwise the
    // thread keeps SCHED_OTHER.
    if (result.grant == RealtimeScheduling::Grant::direct) {
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(param.sched_priority, RealtimeScheduling::wantedPriority);
        EXPECT_EQ(RealtimeScheduling::describe(result), "real-time priority 5 (SCHED_FIFO)");
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_THAT(RealtimeScheduling::describe(result),
                    testing::StartsWith("normal priority (no system bus"));
    }
}

} // namespace
} // namespace tavik
