// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

namespace tavik::test {

// Runs `work` on another thread while this thread's event loop keeps serving, and returns
// its result: for a blocking client of a server that lives on this thread.
template <typename Work> auto besideEventLoop(Work work) {
    decltype(work()) result{};
    std::atomic<bool> done = false;
    std::thread thread([&] {
        result = work();
        done = true;
    });
    // The work's own time-outs end it well before this one.
    waitUntil([&] { return done.load(); }, std::chrono::minutes(1));
    thread.join();
    QCoreApplication::processEvents();
    return result;
}

} // namespace tavik::test
