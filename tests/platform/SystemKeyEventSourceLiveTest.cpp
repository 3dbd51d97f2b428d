// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's key capture against the test's X server, with keyboard devices whose
// access the test sets: this machine's own devices play no part.
#include "platform/NotificationCenter.h"
#include "platform/SystemKeyEventSource.h"
#include "platform/fake/FakeDeviceKeyCapture.h"
#include "platform/x11/X11KeyEventSource.h"
#include "services/KeyboardMonitor.h"
#include "support/KeyTestSupport.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <gmock/gmock.h>

namespace tavik {
namespace {
using namespace std::chrono_literals;
using test::KeyReport;
using test::pressed;
using test::released;
using testing::ElementsAre;
using testing::IsEmpty;

void xdotool(const QStringList& keys) {
    QProcess process;
    process.start("xdotool", QStringList{"key", "--delay", "20"} + keys);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST(SystemKeyEventSourceLiveTest, WithADisplayThePermissionIsGranted) {
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "run through with-services.sh";
    test::LogCapture log;
    FakeDeviceKeyCapture devices;
    devices.status = AccessStatus::unknown;
    X11KeyEventSource display;
    SystemKeyEventSource system(devices, display, false);
    EXPECT_TRUE(system.displayAccessGranted());
    EXPECT_TRUE(KeyboardMonitor::isKeyboardMonitoringPermissionGranted(system, true));
    EXPECT_EQ(log.count("   X11 ListenEvent Granted: true"), 1);
    auto subscription = system.subscribe(0x1C00, [](const KeyEvent&) {});
    ASSERT_TRUE(subscription);
    EXPECT_TRUE(subscription->isEnabled());
    subscription->cancel();
    EXPECT_FALSE(subscription->isEnabled());
}

// A Wayland session whose user cannot read the keyboard devices yet: the X server stands
// in for XWayland.
class WaylandKeyCaptureLiveTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "run through with-services.sh";
        devices.status = AccessStatus::denied;
        QObject::connect(&monitor, &KeyboardMonitor::keyEvent,
                         [this](std::string_view id, bool isDown) {
                             reports.emplace_back(std::string(id), isDown);
                         });
        witness = display.subscribe(0x1C00, [this](const KeyEvent&) { ++witnessed; });
        ASSERT_TRUE(witness);
    }
    void TearDown() override { monitor.stopMonitoringCompletely(); }

    // Taps `key` on the X server; once the witness has heard its press and release, so has
    // the monitor if it listens there. Returns what the monitor reported.
    std::vector<KeyReport> tapOnDisplay(const QString& key) {
        reports.clear();
        const int expected = witnessed + 2;
        xdotool({key});
        EXPECT_TRUE(test::waitUntil([&] { return witnessed >= expected; }));
        return reports;
    }

    test::LogCapture log;
    FakeDeviceKeyCapture devices;
    X11KeyEventSource display;
    SystemKeyEventSource system{devices, display, true};
    test::ManualClock clock;
    NotificationCenter notifications;
    KeyboardMonitor monitor{system, system, notifications, clock};
    std::unique_ptr<KeyEventSubscription> witness;
    int witnessed = 0;
    std::vector<KeyReport> reports;
};

TEST_F(WaylandKeyCaptureLiveTest, ListensThroughXWithoutGrantingThenMovesToTheDevices) {
    EXPECT_FALSE(monitor.isKeyboardMonitoringPermissionGranted(false));
    monitor.startMonitoring();
    ASSERT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(log.count("❌ Input Monitoring permission not granted"), 1);
    EXPECT_EQ(log.count("⚠️ Wayland session without access to the keyboard devices: listening "
                        "through X11 meanwhile, which hears only keys typed into XWayland "
                        "windows"),
              1);
    test::runQueuedWork();
    EXPECT_THAT(tapOnDisplay("a"), ElementsAre(pressed("30"), released("30")));

    clock.advance(2s); // not granted yet: the display capture goes on
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_THAT(tapOnDisplay("b"), ElementsAre(pressed("48"), released("48")));

    devices.status = AccessStatus::granted;
    clock.advance(2s);
    EXPECT_EQ(log.count("✅ Keyboard devices can be read now: key capture moves from X11 to the "
                        "devices"),
              1);
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_TRUE(monitor.isKeyboardMonitoringPermissionGranted(false));
    test::runQueuedWork();
    EXPECT_THAT(tapOnDisplay("c"), IsEmpty());
    devices.keys.keyDown(8); // C, from the keyboard device
    EXPECT_THAT(reports, ElementsAre(pressed("46")));
}

} // namespace
} // namespace tavik
