// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemKeyEventSource.h"

#include "platform/fake/FakeDeviceKeyCapture.h"
#include "platform/fake/FakeDisplayKeyCapture.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {
constexpr std::uint64_t kAllKeys = 0x1C00;
constexpr const char* kWaylandFallbackLine =
    "⚠️ Wayland session without access to the keyboard devices: listening through X11 "
    "meanwhile, which hears only keys typed into XWayland windows";

class SystemKeyEventSourceTest : public testing::Test {
protected:
    std::unique_ptr<KeyEventSubscription> subscribe() {
        return system.subscribe(kAllKeys, [this](const KeyEvent& event) {
            heard.push_back(static_cast<int>(event.keyCode));
        });
    }

    test::LogCapture log;
    FakeDeviceKeyCapture devices;
    FakeDisplayKeyCapture display;
    bool wayland = false;
    SystemKeyEventSource system{devices, display, wayland};
    std::vector<int> heard;
};

TEST_F(SystemKeyEventSourceTest, DevicesComeFirst) {
    auto subscription = subscribe();
    ASSERT_TRUE(subscription);
    EXPECT_TRUE(devices.keys.hasSubscribers());
    EXPECT_FALSE(display.keys.hasSubscribers());
    devices.keys.keyDown(0);
    display.keys.keyDown(1);
    EXPECT_THAT(heard, testing::ElementsAre(0));
}

TEST_F(SystemKeyEventSourceTest, TheDisplayServesWhenTheDevicesCannotBeRead) {
    for (const auto status : {AccessStatus::denied, AccessStatus::unknown}) {
        devices.status = status;
        auto subscription = subscribe();
        ASSERT_TRUE(subscription);
        EXPECT_FALSE(devices.keys.hasSubscribers());
        EXPECT_TRUE(display.keys.hasSubscribers());
    }
    // Readable, but no keyboard opens after all.
    devices.status = AccessStatus::granted;
    devices.keys.canSubscribe = false;
    EXPECT_TRUE(subscribe());
    EXPECT_EQ(display.keys.subscribeCount, 3);
    EXPECT_EQ(log.count("Wayland session"), 0);

    display.usable = false;
    EXPECT_FALSE(subscribe());
}

TEST_F(SystemKeyEventSourceTest, CaptureMovesToTheDevicesOnceTheyCanBeRead) {
    devices.status = AccessStatus::denied;
    auto first = subscribe();
    devices.status = AccessStatus::granted;
    auto second = subscribe();
    EXPECT_EQ(display.keys.subscribeCount, 1);
    EXPECT_EQ(devices.keys.subscribeCount, 1);
}

TEST(SystemKeyEventSourceWaylandTest, OnlyTheDevicesGrantOnWayland) {
    struct Case {
        bool wayland;
        AccessStatus devices;
        bool display;
        bool granted;
        bool canCapture;
    };
    using enum AccessStatus;
    const Case cases[] = {
        {false, granted, false, true, true},   {false, denied, true, true, true},
        {false, unknown, false, false, false}, {true, granted, false, true, true},
        {true, granted, true, true, true},     {true, denied, true, false, true},
        {true, unknown, true, false, true},    {true, denied, false, false, false},
    };
    for (const auto& c : cases) {
        FakeDeviceKeyCapture devices;
        FakeDisplayKeyCapture display;
        devices.status = c.devices;
        display.usable = c.display;
        SystemKeyEventSource system(devices, display, c.wayland);
        EXPECT_EQ(system.isWaylandSession(), c.wayland);
        EXPECT_EQ(isInputAccessGranted(system, false), c.granted)
            << c.wayland << " " << static_cast<int>(c.devices) << " " << c.display;
        EXPECT_EQ(canCaptureKeys(system), c.canCapture);
    }
}

TEST(SystemKeyEventSourceWaylandTest, TheDisplayFallbackSaysWhatItHears) {
    test::LogCapture log;
    FakeDeviceKeyCapture devices;
    FakeDisplayKeyCapture display;
    devices.status = AccessStatus::denied;
    SystemKeyEventSource system(devices, display, true);
    auto subscription = system.subscribe(kAllKeys, [](const KeyEvent&) {});
    ASSERT_TRUE(subscription);
    EXPECT_TRUE(display.keys.hasSubscribers());
    EXPECT_THAT(log.lines(), testing::ElementsAre(kWaylandFallbackLine));

    devices.status = AccessStatus::granted;
    auto onDevices = system.subscribe(kAllKeys, [](const KeyEvent&) {});
    EXPECT_TRUE(devices.keys.hasSubscribers());
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
} // namespace tavik
