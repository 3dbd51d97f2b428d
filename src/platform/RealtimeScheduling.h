// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>

namespace tavik {

// Real-time scheduling for one thread of this process, the way desktop audio clients ask
// for it: from RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus), which grants
// it to unprivileged programs within limits, else directly where the process may
// (RLIMIT_RTPRIO or the capability). Where both refuse, the thread keeps its normal
// priority. Blocks for at most a second on the bus; never call it on the thread itself
// when that thread must not block.
class RealtimeScheduling {
public:
    enum class Grant { realtimeKit, direct, none };
    struct Result {
        Grant grant = Grant::none;
        int priority = 0;   // the SCHED_FIFO priority granted
        std::string detail; // why not, when refused
    };

    // The priority asked for: below the sound servers' own (PulseAudio and PipeWire run
    // theirs at 20 and 88 by default), above ordinary work.
    static constexpr int wantedPriority = 5;

    static Result request(pid_t thread);
    // One line for the log, e.g. "real-time priority 5 (RealtimeKit)".
    static std::string describe(const Result& result);
};

} // namespace tavik
