// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace tavik::test {

// Runs the main thread's event loop until `done` holds or `timeout` has passed; returns
// done(). Only for what waits on another thread or process: time rules are tested by
// moving a ManualClock.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace tavik::test
