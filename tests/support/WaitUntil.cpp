// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <thread>

namespace tavik::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is queued; yield instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace tavik::test
