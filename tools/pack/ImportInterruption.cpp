// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportInterruption.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavik {
namespace {
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t receivedSignal = 0;
std::array<struct sigaction, kSignals.size()> previous;
std::array<bool, kSignals.size()> handled;

void note(int signal) {
    receivedSignal = signal;
}
} // namespace

ImportInterrupted::ImportInterrupted(int signal)
    : std::runtime_error(std::string("interrupted by SIG") + sigabbrev_np(signal)),
      signal_(signal) {}

ImportInterruption::ImportInterruption() {
    receivedSignal = 0;
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes carry on; the next step stops
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // A signal the caller ignores (SIGHUP under nohup) stays ignored.
        sigaction(kSignals[i], nullptr, &previous[i]);
        handled[i] = previous[i].sa_handler != SIG_IGN;
        if (handled[i])
            sigaction(kSignals[i], &action, nullptr);
    }
}

ImportInterruption::~ImportInterruption() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (handled[i])
            sigaction(kSignals[i], &previous[i], nullptr);
    }
}

void ImportInterruption::check() {
    if (const int signal = receivedSignal)
        throw ImportInterrupted(signal);
}

int ImportInterruption::received() {
    return receivedSignal;
}

void ImportInterruption::endBy(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

} // namespace tavik
