// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

namespace tavik {

// Thrown at the import's next step after SIGINT, SIGTERM or SIGHUP arrived.
class ImportInterrupted : public std::runtime_error {
public:
    explicit ImportInterrupted(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// While one exists, SIGINT, SIGTERM and SIGHUP no longer end the process at once: they
// are noted, and the import stops at its next step (between two files, or two chunks of
// an archive member), so that its working folder is removed as the stack unwinds. The
// previous handlers come back when it is destroyed. Main thread only, one at a time.
class ImportInterruption {
public:
    ImportInterruption();
    ~ImportInterruption();
    ImportInterruption(const ImportInterruption&) = delete;
    ImportInterruption& operator=(const ImportInterruption&) = delete;

    // Throws ImportInterrupted when one of the signals arrived.
    static void check();
    // The signal that arrived, or 0.
    static int received();

    // Ends the process by the signal that interrupted it, as that signal would have,
    // once what the import built is gone.
    [[noreturn]] static void endBy(int signal);
};

} // namespace tavik
