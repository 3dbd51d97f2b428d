// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

struct _XDisplay;

namespace tavik::e2e {

// Listens to the X server as an independent client: raw key presses and releases of the
// master keyboards on the root window (XInput 2), which every client receives whatever
// window has the focus, plus the device key presses flagged as auto-repeat. Each event is
// stamped with CLOCK_MONOTONIC the moment it is read and written as one line
// "time_ns kind keycode" (kind: down, up or repeat) to the given file.
// Runs its own thread from start() until stop().
class KeyListener {
public:
    explicit KeyListener(std::FILE* out);
    ~KeyListener();
    KeyListener(const KeyListener&) = delete;
    KeyListener& operator=(const KeyListener&) = delete;

    // Connects to $DISPLAY and selects the events; false with `error` set on failure.
    bool start(std::string& error);
    void stop();

private:
    void run();

    std::FILE* out_;
    _XDisplay* display_ = nullptr;
    int opcode_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace tavik::e2e
