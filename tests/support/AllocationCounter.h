// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <utility>

namespace tavik::test {

// Linking this replaces the global allocation functions of the whole test program with
// counting ones. They count only on a thread that has switched counting on, or on the
// one thread named by startCountingOnThread.

struct AllocationCounts {
    long allocations = 0;
    long releases = 0;
};

void setCountingOnThisThread(bool on);
AllocationCounts countsOfThisThread();

// Counts what `work` allocates and frees on the calling thread.
template <typename Work> AllocationCounts countAllocations(Work&& work) {
    setCountingOnThisThread(true);
    std::forward<Work>(work)();
    setCountingOnThisThread(false);
    return countsOfThisThread();
}

// Counts on another thread of this process, named by its Linux thread id, until
// stopCountingOnThread, which returns what was counted there.
void startCountingOnThread(pid_t thread);
AllocationCounts stopCountingOnThread();

} // namespace tavik::test
