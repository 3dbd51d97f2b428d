// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

// These are per-thread, so each thread counts only its own calls and needs no synchronization;
// setCountingOnThisThread and countsOfThisThread act on the calling thread's copies.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long releases = 0;

// The other thread counted, and its counts.
std::atomic<pid_t> countedThread{0};
// These are atomic because the counted thread adds to them while the test thread resets and reads
// them.
std::atomic<long> threadAllocations{0};
std::atomic<long> threadReleases{0};

bool onCountedThread() {
    const pid_t counted = countedThread.load(std::memory_order_relaxed);
    // A zero id means no thread is named. Returning early keeps threads from computing their own
    // id while nothing is counted.
    if (counted == 0)
        return false;
    // The thread id is looked up once per thread and then cached.
    thread_local const pid_t self = gettid();
    return self == counted;
}

// Every replacement operator new comes here. It counts the call on this thread if counting is
// switched on, and on the named thread if this is that thread. It then allocates with malloc, or
// with aligned_alloc for over-aligned requests.
void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting)
        ++allocations;
    if (onCountedThread())
        threadAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still gets a real block, so each new returns a distinct non-null
    // pointer.
    if (size == 0)
        size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment. For example, size 100 with
    // alignment 64 gives (100+63)/64*64 = 128. Alignments up to max_align_t are already met by
    // malloc.
    void* memory =
        alignment > alignof(std::max_align_t)
            ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
            : std::malloc(size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

// Only non-null pointers count, so deleting nullptr adds no release. free accepts null.
void release(void* memory) noexcept {
    if (counting && memory)
        ++releases;
    if (memory && onCountedThread())
        threadReleases.fetch_add(1, std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, std::size_t(a));
}
// The nothrow forms share allocate and turn its bad_alloc into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form ignores size and alignment and ends in free, which matches blocks from both
// malloc and aligned_alloc.
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace tavik::test {

void setCountingOnThisThread(bool on) {
    // Switching on starts from zero. Switching off keeps the totals so countsOfThisThread can read
    // them afterwards.
    if (on)
        allocations = releases = 0;
    counting = on;
}

AllocationCounts countsOfThisThread() {
    return {allocations, releases};
}

void startCountingOnThread(pid_t thread) {
    // The counts are reset before the thread id is published, so nothing from an earlier run is
    // carried in.
    threadAllocations = threadReleases = 0;
    countedThread.store(thread);
}

AllocationCounts stopCountingOnThread() {
    // The id is cleared first, so the totals read below no longer grow.
    countedThread.store(0);
    return {threadAllocations.load(), threadReleases.load()};
}

} // namespace tavik::test
