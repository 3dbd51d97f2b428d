// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/evdev/KeyboardDeviceAccess.h"

#include "platform/fake/FakeInputDeviceMonitor.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <fstream>
#include <gmock/gmock.h>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace tavik {
namespace {
using namespace std::chrono_literals;
using Change = InputDeviceMonitor::Change;

class KeyboardDeviceAccessTest : public testing::Test {
protected:
    // Each node's answer to the read check: 0 readable, else the errno.
    KeyboardDeviceAccess::ReadCheck readCheck() {
        return [this](const std::filesystem::path& node, int& error) {
            ++checks;
            error = answers.at(node.string());
            return error == 0;
        };
    }
    void keyboards(std::map<std::string, int> nodes) {
        answers = std::move(nodes);
        udev.keyboards.clear();
        for (const auto& [node, error] : answers)
            udev.keyboards.emplace_back(node);
    }

    test::LogCapture log;
    FakeInputDeviceMonitor udev;
    test::ManualClock clock;
    std::map<std::string, int> answers;
    int checks = 0;
    KeyboardDeviceAccess access{udev, clock, readCheck()};
};

TEST_F(KeyboardDeviceAccessTest, AnswersFromUdevKeyboardsAndTheirRights) {
    struct Case {
        std::map<std::string, int> keyboards;
        AccessStatus expected;
    };
    const Case cases[] = {
        {{}, AccessStatus::unknown},
        {{{"/dev/input/event3", EACCES}}, AccessStatus::denied},
        {{{"/dev/input/event3", EPERM}, {"/dev/input/event4", ENOENT}}, AccessStatus::denied},
        {{{"/dev/input/event4", ENOENT}}, AccessStatus::unknown}, // gone meanwhile
        {{{"/dev/input/event3", EACCES}, {"/dev/input/event5", 0}}, AccessStatus::granted},
    };
    for (const auto& c : cases) {
        keyboards(c.keyboards);
        udev.report(Change::other, {});
        EXPECT_EQ(access.status(), c.expected) << testing::PrintToString(c.keyboards);
    }
}

TEST_F(KeyboardDeviceAccessTest, TheAnswerIsKeptUntilUdevReportsAChange) {
    keyboards({{"/dev/input/event3", EACCES}});
    EXPECT_EQ(access.status(), AccessStatus::denied);
    keyboards({{"/dev/input/event3", 0}});
    clock.advance(1h);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(access.status(), AccessStatus::denied);
    EXPECT_EQ(udev.enumerations, 1);
    EXPECT_EQ(checks, 1);

    udev.report(Change::other, "/dev/input/event3"); // e.g. a udev rule was applied
    EXPECT_EQ(access.status(), AccessStatus::granted);
    EXPECT_EQ(udev.enumerations, 2);
    EXPECT_EQ(log.count("udev's device monitor is unavailable"), 0);
}

TEST_F(KeyboardDeviceAccessTest, WithoutUdevMonitorTheAnswerIsKeptForTwoSeconds) {
    udev.available = false;
    keyboards({{"/dev/input/event3", EACCES}});
    EXPECT_EQ(access.status(), AccessStatus::denied);
    EXPECT_THAT(log.lines(), testing::ElementsAre("⚠️ udev's device monitor is unavailable: "
                                                  "keyboard access is checked every 2 s"));
    keyboards({{"/dev/input/event3", 0}});
    clock.advance(1999ms);
    EXPECT_EQ(access.status(), AccessStatus::denied);
    EXPECT_EQ(udev.enumerations, 1);
    clock.advance(1ms);
    EXPECT_EQ(access.status(), AccessStatus::granted);
    EXPECT_EQ(udev.enumerations, 2);
    EXPECT_EQ(log.lines().size(), 1u); // said once
}

TEST(KeyboardDeviceAccessFileTest, RightsAreReadWithoutOpeningTheNode) {
    QTemporaryDir directory;
    const std::string node = directory.filePath("event0").toStdString();
    std::ofstream(node).put('\0');
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN | IN_ACCESS), 0);

    FakeInputDeviceMonitor udev;
    udev.keyboards = {directory.filePath("event1").toStdString(), node}; // event1 is gone
    test::ManualClock clock;
    KeyboardDeviceAccess access(udev, clock);
    EXPECT_EQ(access.status(), AccessStatus::granted);

    std::array<char, 4096> events{};
    EXPECT_EQ(::read(watch, events.data(), events.size()), -1) << "the node was opened";
    ::close(watch);
}

} // namespace
} // namespace tavik
