// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one key event on its way to the keyEvent signal: delivered by the event source,
// counted, mapped, checked against the held keys and reported. Goal: under 1 µs.
#include "platform/KeyEventTranslator.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "services/KeyboardMonitor.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <linux/input-event-codes.h>

namespace {
using namespace tavik;

// A started monitor whose callback only consumes the report. Nothing on the key path may
// log: the bench fails when it does.
struct Rig {
    Rig() {
        setLogSink([](std::string_view) {});
        QObject::connect(&monitor, &KeyboardMonitor::keyEvent,
                         [this](std::string_view identifier, bool isDown) {
                             benchmark::DoNotOptimize(identifier.data());
                             reports += isDown ? 1 : 2;
                         });
        monitor.startMonitoring();
        setLogSink([this](std::string_view) { ++logLines; });
    }
    ~Rig() { setLogSink({}); }
    void check(benchmark::State& state) {
        if (logLines != 0 || !monitor.pressedKeys().empty())
            state.SkipWithError("the key path logged or kept a key");
    }

    FakeKeyEventSource source;
    FakeInputAccess access;
    NotificationCenter notifications;
    KeyboardMonitor monitor{source, access, notifications};
    long reports = 0;
    int logLines = 0;
};

// A key press and its release, each one event.
void BM_KeyEventToCallback(benchmark::State& state) {
    Rig rig;
    const KeyEvent down{KeyEventType::keyDown, 0, 0, false};
    const KeyEvent up{KeyEventType::keyUp, 0, 0, false};
    for (auto _ : state) {
        rig.source.deliver(down);
        rig.source.deliver(up);
    }
    state.SetItemsProcessed(2 * state.iterations());
    rig.check(state);
}
BENCHMARK(BM_KeyEventToCallback);

// Auto-repeat key-downs of a held key, dropped by the held set.
void BM_AutoRepeatDropped(benchmark::State& state) {
    Rig rig;
    const KeyEvent repeat{KeyEventType::keyDown, 49, 0, true};
    rig.source.deliver(repeat);
    for (auto _ : state)
        rig.source.deliver(repeat);
    state.SetItemsProcessed(state.iterations());
    rig.source.deliver({KeyEventType::keyUp, 49, 0, false});
    rig.check(state);
}
BENCHMARK(BM_AutoRepeatDropped);

// Shift pressed and released: two flags-changed events.
void BM_ModifierToCallback(benchmark::State& state) {
    Rig rig;
    const KeyEvent down{KeyEventType::flagsChanged, 56, ModifierFlag::shift, false};
    const KeyEvent up{KeyEventType::flagsChanged, 56, 0, false};
    for (auto _ : state) {
        rig.source.deliver(down);
        rig.source.deliver(up);
    }
    state.SetItemsProcessed(2 * state.iterations());
    rig.check(state);
}
BENCHMARK(BM_ModifierToCallback);

// The Linux side too: an evdev key transition translated, then delivered as above.
void BM_EvdevTransitionToCallback(benchmark::State& state) {
    Rig rig;
    KeyEventTranslator translator;
    for (auto _ : state) {
        for (int value : {1, 0}) {
            if (const auto event = translator.translate(1, KEY_A, value))
                rig.source.deliver(*event);
        }
    }
    state.SetItemsProcessed(2 * state.iterations());
    rig.check(state);
}
BENCHMARK(BM_EvdevTransitionToCallback);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
