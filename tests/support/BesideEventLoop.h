// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread.join();
    QCoreApplication::processEvents();
    return result;
}

} // namespace tavik::test
