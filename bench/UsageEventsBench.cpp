// SPDX-License-Identifier: GPL-3.0-or-later
// The usage-event work done on every key event.
#include "analytics/AnalyticsService.h"

#include <benchmark/benchmark.h>

namespace tavik {
namespace {

// A key-down within an hour already reported: one clock read, one lock, one comparison.
void BM_TrackActualTypingSameHour(benchmark::State& state) {
    AnalyticsService service;
    service.trackActualTyping(true);
    for (auto _ : state)
        service.trackActualTyping(true);
}
BENCHMARK(BM_TrackActualTypingSameHour);

void BM_TrackActualTypingKeyUp(benchmark::State& state) {
    AnalyticsService service;
    for (auto _ : state)
        service.trackActualTyping(false);
}
BENCHMARK(BM_TrackActualTypingKeyUp);

} // namespace
} // namespace tavik
