// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one background-mode check against this machine's real /proc.
#include "platform/Log.h"
#include "platform/ProcRunningApplications.h"
#include "services/BackgroundModeDetector.h"

#include <benchmark/benchmark.h>
#include <dirent.h>

namespace tavik {
namespace {

int processDirectories() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr)
        count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
    if (proc)
        ::closedir(proc);
    return count;
}

// A check as the timer runs it: the scan, the watchlist lookups and the log lines.
void BM_BackgroundModeCheck(benchmark::State& state) {
    setLogSink([](std::string_view) {});
    BackgroundModeDetector detector(std::make_unique<ProcRunningApplications>());
    detector.checkRunningApps(); // the first scan learns every process
    for (auto _ : state)
        detector.checkRunningApps();
    setLogSink({});
    state.counters["processes"] = processDirectories();
}
BENCHMARK(BM_BackgroundModeCheck)->Unit(benchmark::kMicrosecond);

// The scan alone once every process is known.
void BM_ProcScanKnownProcesses(benchmark::State& state) {
    ProcRunningApplications scanner;
    scanner.runningApplications();
    std::size_t applications = 0;
    for (auto _ : state)
        applications = scanner.runningApplications().size();
    state.counters["applications"] = static_cast<double>(applications);
}
BENCHMARK(BM_ProcScanKnownProcesses)->Unit(benchmark::kMicrosecond);

// The first scan, which works out the identity of every process.
void BM_ProcScanFirst(benchmark::State& state) {
    for (auto _ : state) {
        ProcRunningApplications scanner;
        benchmark::DoNotOptimize(scanner.runningApplications().size());
    }
}
BENCHMARK(BM_ProcScanFirst)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tavik
