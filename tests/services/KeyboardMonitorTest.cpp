// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeyboardMonitor.h"

#include "models/KeyCodeTable.h"
#include "platform/EvdevKeyCodeTable.h"
#include "platform/KeyEventTranslator.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "support/KeyTestSupport.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gmock/gmock.h>
#include <linux/input-event-codes.h>

namespace tavik {
namespace {
using test::KeyReport;
using test::pressed;
using test::released;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// The four modifier bits, widened to 64 bits so tests can OR them into the raw flag words passed
// to source.flagsChanged. Only their combinations are used, never their numeric values.
constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kControl = ModifierFlag::control;
constexpr std::uint64_t kOption = ModifierFlag::option;
constexpr std::uint64_t kCommand = ModifierFlag::command;

// Every key with a pack identifier, by the Linux key that produces it.
struct EvdevIdentifier {
    // The Linux key code as defined in linux/input-event-codes.h. EvdevKeyCodeTable turns it into
    // the code that mapCGKeyCodeToString takes.
    int evdevCode;
    // The identifier expected for that key, compared as text against what the monitor emits.
    const char* identifier;
};
// Holds 100 entries, the same count the mapping test requires to be mapped, and every identifier
// must be distinct for the set-size check to pass. The order is not arbitrary.
// TheKeyPathNeitherLogsNorKeepsKeys releases keys in reverse order, and relies on the second key
// of each left/right modifier pair coming later in this list.
constexpr EvdevIdentifier kExpectedIdentifiers[] = {
    {KEY_A, "30"},
    {KEY_S, "31"},
    {KEY_D, "32"},
    {KEY_F, "33"},
    {KEY_H, "35"},
    {KEY_G, "34"},
    {KEY_Z, "44"},
    {KEY_X, "45"},
    {KEY_C, "46"},
    {KEY_V, "47"},
    {KEY_B, "48"},
    {KEY_Q, "16"},
    {KEY_W, "17"},
    {KEY_E, "18"},
    {KEY_R, "19"},
    {KEY_Y, "21"},
    {KEY_T, "20"},
    {KEY_1, "2"},
    {KEY_2, "3"},
    {KEY_3, "4"},
    {KEY_4, "5"},
    {KEY_6, "7"},
    {KEY_5, "6"},
    {KEY_EQUAL, "13"},
    {KEY_9, "10"},
    {KEY_7, "8"},
    {KEY_MINUS, "12"},
    {KEY_8, "9"},
    {KEY_0, "11"},
    {KEY_RIGHTBRACE, "27"},
    {KEY_O, "24"},
    {KEY_U, "22"},
    {KEY_LEFTBRACE, "26"},
    {KEY_I, "23"},
    {KEY_P, "25"},
    {KEY_ENTER, "28"},
    {KEY_L, "38"},
    {KEY_J, "36"},
    {KEY_APOSTROPHE, "40"},
    {KEY_K, "37"},
    {KEY_SEMICOLON, "39"},
    {KEY_BACKSLASH, "43"},
    {KEY_COMMA, "51"},
    {KEY_SLASH, "53"},
    {KEY_N, "49"},
    {KEY_M, "50"},
    {KEY_DOT, "52"},
    {KEY_TAB, "15"},
    {KEY_SPACE, "57"},
    {KEY_GRAVE, "41"},
    {KEY_BACKSPACE, "14"},
    {KEY_ESC, "1"},
    {KEY_RIGHTMETA, "3676"},
    {KEY_LEFTMETA, "3675"},
    {KEY_LEFTSHIFT, "42"},
    {KEY_CAPSLOCK, "58"},
    {KEY_LEFTALT, "56"},
    {KEY_LEFTCTRL, "29"},
    {KEY_RIGHTSHIFT, "54"},
    {KEY_RIGHTALT, "3640"},
    {KEY_RIGHTCTRL, "3613"},
    {KEY_KPDOT, "83"},
    {KEY_KPASTERISK, "55"},
    {KEY_KPPLUS, "78"},
    {KEY_NUMLOCK, "3666"},
    {KEY_KPSLASH, "3653"},
    {KEY_KPENTER, "3612"},
    {KEY_KPMINUS, "74"},
    {KEY_KPEQUAL, "3677"},
    {KEY_KP0, "61010"},
    {KEY_KP1, "61007"},
    {KEY_KP2, "61008"},
    {KEY_KP3, "61009"},
    {KEY_KP4, "61003"},
    {KEY_KP5, "61000"},
    {KEY_KP6, "61001"},
    {KEY_KP7, "60999"},
    {KEY_KP8, "61005"},
    {KEY_KP9, "61011"},
    {KEY_F5, "63"},
    {KEY_F6, "64"},
    {KEY_F7, "65"},
    {KEY_F3, "61"},
    {KEY_F8, "66"},
    {KEY_F9, "67"},
    {KEY_F11, "87"},
    {KEY_F10, "68"},
    {KEY_F12, "88"},
    {KEY_HOME, "3655"},
    {KEY_PAGEUP, "3657"},
    {KEY_DELETE, "3667"},
    {KEY_F4, "62"},
    {KEY_END, "3663"},
    {KEY_F2, "60"},
    {KEY_PAGEDOWN, "3665"},
    {KEY_F1, "59"},
    {KEY_LEFT, "57419"},
    {KEY_RIGHT, "57421"},
    {KEY_DOWN, "57424"},
    {KEY_UP, "57416"},
};

// Fixture wiring a KeyboardMonitor to fake input, fake permission access, a manual clock and a
// notification center. Every keyEvent the monitor emits is recorded in reports, so a test can
// drive key transitions and compare the emitted sequence.
class KeyboardMonitorTest : public testing::Test {
protected:
    // Connecting here, before any test calls start(), means no event emitted during a test can be
    // missed.
    void SetUp() override {
        QObject::connect(&monitor, &KeyboardMonitor::keyEvent,
                         [this](std::string_view id, bool isDown) {
                             // The identifier is copied into an owned string, so the recorded
                             // reports never depend on how long the viewed characters live.
                             reports.emplace_back(std::string(id), isDown);
                         });
    }

    // ASSERT_TRUE inside a void helper only returns from the helper. A test whose start fails
    // keeps running, and its later expectations fail instead.
    void start() {
        monitor.startMonitoring();
        ASSERT_TRUE(monitor.isMonitoring());
    }

    // A Linux key transition as a backend would deliver it.
    void evdev(int code, int value) {
        // Transitions the translator returns nothing for never reach the fake source. Such keys
        // are dropped before the monitor sees them, so these tests exercise the translator and the
        // monitor together.
        if (const auto event = translator.translate(1, code, value))
            source.deliver(*event);
    }
    void tap(int code) {
        // A tap is one press followed by one release, with no repeat in between. Each tap
        // therefore counts as two events toward the monitor's every-hundredth-event check.
        evdev(code, KeyEventTranslator::press);
        evdev(code, KeyEventTranslator::release);
    }

    // The fakes are declared before monitor, so they are constructed before it and destroyed after
    // it; the monitor holds them from its constructor.
    FakeKeyEventSource source;
    FakeInputAccess access;
    test::ManualClock clock;
    NotificationCenter notifications;
    KeyboardMonitor monitor{source, access, notifications, clock};
    KeyEventTranslator translator;
    std::vector<KeyReport> reports;
    test::LogCapture log; // keeps the output quiet; tests clear it before what they check
};

// Scans codes -1 through 300 and requires the monitor's mapping to agree with KeyCodeTable on each
// one. Exactly 100 of them must yield an identifier. The explicit gaps and 127 also pin down codes
// inside that range that must stay unmapped.
TEST(KeyboardMonitorMappingTest, MapsExactlyTheHundredCodesOfTheKeyTable) {
    int mapped = 0;
    // A signed 64-bit counter lets -1 reach mapCGKeyCodeToString as a negative value. The
    // static_cast to int below is exact for the whole -1..300 range.
    for (std::int64_t code = -1; code <= 300; ++code) {
        const auto identifier = KeyboardMonitor::mapCGKeyCodeToString(code);
        EXPECT_EQ(identifier, KeyCodeTable::identifierForMacKeyCode(static_cast<int>(code)))
            << code;
        // has_value() converts to 0 or 1, so mapped counts codes that resolve.
        mapped += identifier.has_value();
    }
    EXPECT_EQ(mapped, 100);
    for (int gap : {10, 52, 63, 64,  66,  68,  70,  72,  73,  74,  77,  79,  80, 90,
                    93, 94, 95, 102, 104, 105, 106, 107, 108, 110, 112, 113, 114})
        EXPECT_FALSE(KeyboardMonitor::mapCGKeyCodeToString(gap)) << gap;
    EXPECT_FALSE(KeyboardMonitor::mapCGKeyCodeToString(127));
}

// Goes from each Linux key to a code and then to an identifier, requiring the expected text at
// every step. If the set of identifiers seen is as large as the table, every table entry is
// reached by some Linux key and no two keys share one.
TEST(KeyboardMonitorMappingTest, EveryLinuxKeyOfTheTableNamesItsIdentifier) {
    std::set<std::string> seen;
    for (const auto& [evdevCode, identifier] : kExpectedIdentifiers) {
        const auto macCode = EvdevKeyCodeTable::macKeyCodeForEvdevCode(evdevCode);
        // ASSERT stops the test at the first Linux key without a code, so *macCode below is never
        // read from an empty optional.
        ASSERT_TRUE(macCode) << evdevCode;
        EXPECT_EQ(KeyboardMonitor::mapCGKeyCodeToString(*macCode), std::string_view(identifier))
            << "evdev " << evdevCode;
        seen.insert(identifier);
    }
    EXPECT_EQ(seen.size(), KeyCodeTable::entries().size());
}

// Runs every key of the table through the full translate-and-deliver path. It checks that each tap
// yields exactly one press and then one release, both under that key's identifier.
TEST_F(KeyboardMonitorTest, EveryKeyIsReportedPressedAndReleasedByItsIdentifier) {
    start();
    for (const auto& [evdevCode, identifier] : kExpectedIdentifiers) {
        if (evdevCode == KEY_CAPSLOCK)
            continue; // silent, see below
        // Cleared per key so ElementsAre sees only this tap's two reports.
        reports.clear();
        tap(evdevCode);
        EXPECT_THAT(reports, ElementsAre(pressed(identifier), released(identifier)))
            << "evdev " << evdevCode;
    }
    // Every release removed its key from the held set, so nothing stays held after the loop.
    EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
}

// None of these transitions may produce a report. Some are dropped by the translator or the table,
// and the raw codes are dropped by the monitor's own mapping.
TEST_F(KeyboardMonitorTest, KeysWithoutIdentifierAreNotReported) {
    start();
    // Known keys without identifier (Fn, F13-F20, volume, ISO section, JIS keys, Help,
    // Insert, Menu), and keys the Linux table does not know at all.
    for (int code :
         {KEY_FN,           KEY_F13,  KEY_F16,      KEY_F19,     KEY_F20,   KEY_VOLUMEUP,
          KEY_VOLUMEDOWN,   KEY_MUTE, KEY_102ND,    KEY_YEN,     KEY_RO,    KEY_KATAKANAHIRAGANA,
          KEY_MUHENKAN,     KEY_HELP, KEY_INSERT,   KEY_COMPOSE, KEY_SYSRQ, KEY_POWER,
          KEY_BRIGHTNESSUP, KEY_F24,  KEY_PLAYPAUSE})
        tap(code);
    // These go straight to the source, bypassing the translator. 10, 63, 72, 105 and 127 are all
    // codes the mapping test requires to be unmapped.
    for (int macCode : {10, 63, 72, 105, 127, 200, 5000})
        source.keyDown(macCode);
    EXPECT_THAT(reports, IsEmpty());
}

// Caps Lock is neither reported as a key nor kept as a modifier bit. Both the evdev taps and a raw
// flags event carrying its bit leave previousModifierFlags at zero.
TEST_F(KeyboardMonitorTest, CapsLockIsSilent) {
    start();
    tap(KEY_CAPSLOCK);
    tap(KEY_CAPSLOCK);
    source.flagsChanged(57, 0x10000); // with the Caps Lock bit, as macOS reports it
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_EQ(monitor.previousModifierFlags(), 0u);
}

// Twenty auto-repeat transitions between press and release add nothing, and neither do repeated
// raw keyDowns. A key already in the held set is not reported again. Only the release removes it
// and makes the next press reportable, which gives the four reports expected below.
TEST_F(KeyboardMonitorTest, AutoRepeatGivesOnePressAndOneRelease) {
    start();
    evdev(KEY_J, KeyEventTranslator::press);
    for (int i = 0; i < 20; ++i)
        evdev(KEY_J, KeyEventTranslator::autoRepeat);
    evdev(KEY_J, KeyEventTranslator::release);
    // Repeats flagged or not: the held set alone drops them.
    source.keyDown(38);
    // The third argument marks the event as a repeat; the expectation shows it is dropped exactly
    // like the unflagged duplicate after it.
    source.keyDown(38, 0, true);
    source.keyDown(38);
    source.keyUp(38);
    EXPECT_THAT(reports, ElementsAre(pressed("36"), released("36"), pressed("36"), released("36")));
}

// Releases are not checked against the held set. Two releases of A with no press are each
// reported, unlike duplicate presses, which are dropped.
TEST_F(KeyboardMonitorTest, ReleaseOfAKeyNeverSeenPressedIsReported) {
    start();
    source.keyUp(0);
    source.keyUp(0);
    EXPECT_THAT(reports, ElementsAre(released("30"), released("30")));
}

// Both Shift keys map to one flag bit, and a change is reported only when that bit flips. Right
// Shift going down while left is held changes nothing, and its release does not clear the bit
// while left is still down. Only the first press and the final release are reported, both under
// the left key's identifier.
TEST_F(KeyboardMonitorTest, LeftAndRightShiftShareOneFlag) {
    start();
    evdev(KEY_LEFTSHIFT, 1);
    evdev(KEY_RIGHTSHIFT, 1);
    evdev(KEY_RIGHTSHIFT, 0);
    EXPECT_THAT(reports, ElementsAre(pressed("42")));
    evdev(KEY_LEFTSHIFT, 0);
    EXPECT_THAT(reports, ElementsAre(pressed("42"), released("42")));
    EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
}

// After the roll no key may stay held. Pressing the left key again must produce a report identical
// to the first one, which a stale held entry would suppress.
TEST_F(KeyboardMonitorTest, RollingBetweenBothKeysOfAKindLeavesNeitherHeld) {
    // Press left, press right, release left, release right: the order fast typists roll
    // Shift in, and the one xdotool uses for the right-hand modifiers.
    const std::pair<int, int> kinds[] = {{KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
                                         {KEY_LEFTALT, KEY_RIGHTALT},
                                         {KEY_LEFTCTRL, KEY_RIGHTCTRL},
                                         {KEY_LEFTMETA, KEY_RIGHTMETA}};
    start();
    for (const auto& [left, right] : kinds) {
        // Labels any failure with the left key's code, so the failing modifier kind is visible.
        SCOPED_TRACE(left);
        reports.clear();
        evdev(left, 1);
        evdev(right, 1);
        evdev(left, 0);
        evdev(right, 0);
        EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
        evdev(left, 1); // heard again
        evdev(left, 0);
        // The roll itself must yield exactly two reports and the later tap two more; a third
        // report from the roll would shift the index checked below.
        ASSERT_EQ(reports.size(), 4u);
        EXPECT_EQ(reports[2], reports[0]);
    }
}

// Control, Command and right Option each own a separate bit. A press or release is reported when
// its own bit flips, whatever the other bits do, so releases come out in the order they happen.
TEST_F(KeyboardMonitorTest, ModifierChangesAreJudgedPerBit) {
    start();
    evdev(KEY_LEFTCTRL, 1);
    evdev(KEY_LEFTMETA, 1); // Command while Control is held
    evdev(KEY_RIGHTALT, 1);
    evdev(KEY_LEFTMETA, 0);
    evdev(KEY_LEFTCTRL, 0);
    evdev(KEY_RIGHTALT, 0);
    EXPECT_THAT(reports, ElementsAre(pressed("29"), pressed("3675"), pressed("3640"),
                                     released("3675"), released("29"), released("3640")));
    EXPECT_EQ(monitor.previousModifierFlags(), 0u);
}

// Drives the raw flag path directly. Each event names one key code and the whole flag word, and a
// report is made only when that key's own bit differs from the previous word.
TEST_F(KeyboardMonitorTest, ModifierEventsFollowTheRulesOnRawFlags) {
    start();
    // Right Command reported through its own code; the flags tell only the bit.
    source.flagsChanged(54, kCommand | kShift);
    // Same word as before: the key's bit did not change.
    source.flagsChanged(54, kCommand | kShift); // no change of the bit: nothing
    source.flagsChanged(60, kShift | kCommand); // Shift bit was already set before
    // The Command bit is now clear, so the code-54 key is released, again under the identifier
    // "3676".
    source.flagsChanged(54, kShift);
    EXPECT_THAT(reports, ElementsAre(pressed("3676"), released("3676")));
    // A release whose bit was not set before reports nothing.
    source.flagsChanged(59, kShift);
    // A press of a key already held reports nothing but still updates the flags.
    EXPECT_EQ(monitor.previousModifierFlags(), kShift);
    // The Option bit flips on for code 58, which is reported as "56". The next event clears it
    // again, giving the matching release.
    source.flagsChanged(58, kShift | kOption);
    source.flagsChanged(58, kShift);
    // The Control bit is new, so code 62 is reported as a press of "3613".
    source.flagsChanged(62, kShift | kControl);
    EXPECT_THAT(reports, ElementsAre(pressed("3676"), released("3676"), pressed("56"),
                                     released("56"), pressed("3613")));
}

// A modifier held during a tap does not hide the other key. All four transitions are reported,
// nested in the order they happened.
TEST_F(KeyboardMonitorTest, ChordsReportEveryKey) {
    start();
    evdev(KEY_LEFTSHIFT, 1);
    tap(KEY_K);
    evdev(KEY_LEFTSHIFT, 0);
    EXPECT_THAT(reports, ElementsAre(pressed("42"), pressed("37"), released("37"), released("42")));
}

// Stopping empties the held set and resets the stored flags. After a restart, a key still
// physically down is reported as a fresh press. Shift also reports anew, because its bit is
// compared against zero rather than the word from before the stop.
TEST_F(KeyboardMonitorTest, StopAndStartForgetsHeldKeys) {
    start();
    evdev(KEY_A, 1);
    evdev(KEY_LEFTSHIFT, 1);
    EXPECT_THAT(monitor.pressedKeys(), UnorderedElementsAre("30", "42"));
    {
        log.clear();
        monitor.stopMonitoring();
        // A plain stop writes exactly this single line.
        EXPECT_THAT(log.lines(), ElementsAre("🛑 Keyboard monitoring stopped"));
    }
    EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
    EXPECT_EQ(monitor.previousModifierFlags(), 0u);
    start();
    reports.clear();
    source.keyDown(0); // A, still held across the stop
    source.flagsChanged(56, kShift);
    EXPECT_THAT(reports, ElementsAre(pressed("30"), pressed("42")));
}

// After a stop the monitor drops its subscription, so events sent to the source reach nobody. A
// second stop writes no further log line.
TEST_F(KeyboardMonitorTest, NoEventsReachTheCallbackWhileStopped) {
    start();
    {
        log.clear();
        monitor.stopMonitoring();
        monitor.stopMonitoring(); // safe twice, says nothing
        EXPECT_EQ(log.lines().size(), 1u);
    }
    source.keyDown(0);
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_FALSE(source.hasSubscribers());
}

// A first start writes the seven-line permission check and startup lines. A second start only
// warns: it does not subscribe again, and it keeps the timer and the wasMonitoring state.
TEST_F(KeyboardMonitorTest, StartLogsAndInstallsOneSubscription) {
    log.clear();
    monitor.startMonitoring();
    EXPECT_THAT(
        log.lines(),
        ElementsAre("🔑 Input Monitoring permission check:", "   Bundle ID: com.veltrano.tavik",
                    "   evdev ListenEvent Status: granted", "   X11 ListenEvent Granted: false",
                    "   Is Granted: true", "✅ Keyboard monitoring started (listen-only mode)",
                    "✅ Permission monitoring started (checks every 2s)"));
    log.clear();
    monitor.startMonitoring();
    EXPECT_THAT(log.lines(), ElementsAre("⚠️ Keyboard monitoring already active"));
    EXPECT_EQ(source.subscribeCount, 1);
    EXPECT_TRUE(monitor.hasPermissionCheckTimer());
    EXPECT_TRUE(monitor.wasMonitoring());
}

// Without permission the monitor logs the check and then a request for permission, 14 lines in
// total. It never subscribes and never starts the permission timer.
TEST_F(KeyboardMonitorTest, StartWithoutPermissionLogsTheStepsAndStaysOff) {
    access.deny();
    log.clear();
    monitor.startMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(source.subscribeCount, 0);
    EXPECT_FALSE(monitor.hasPermissionCheckTimer());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[2], "   evdev ListenEvent Status: denied");
    EXPECT_EQ(lines[4], "   Is Granted: false");
    EXPECT_EQ(lines[5], "❌ Input Monitoring permission not granted");
    EXPECT_EQ(lines[6], "🔓 Requesting Input Monitoring permission with prompt...");
    EXPECT_EQ(lines[7], "   Bundle ID: com.veltrano.tavik");
    // Only a leading slash is checked, so the test does not depend on where the binary lives.
    EXPECT_THAT(lines[8], testing::StartsWith("   App Path: /"));
    EXPECT_EQ(lines[9], "   evdev request result: false");
    EXPECT_EQ(lines[10], "   X11 request result: false");
    EXPECT_EQ(lines[11], "   Effective request result: false");
    EXPECT_EQ(
        lines[12],
        "   ⚠️ Permission not yet granted. User needs to allow reading the keyboard devices.");
    EXPECT_THAT(lines[13], testing::StartsWith("   ℹ️  Steps: join the input group"));
    EXPECT_THAT(lines[13], testing::HasSubstr("udev/70-tavik-input.rules"));
    EXPECT_THAT(lines[13], testing::EndsWith("then log out and in again"));
}

// A failed subscription is the last thing logged. No timer is started after it, so the timer
// exists only once a subscription has succeeded.
TEST_F(KeyboardMonitorTest, FailingSubscriptionLeavesMonitoringOff) {
    source.canSubscribe = false;
    log.clear();
    monitor.startMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(log.lines().back(), "❌ Failed to create event tap");
    EXPECT_FALSE(monitor.hasPermissionCheckTimer());
}

// Every row fits one rule: granted if the device status is granted, or if the display grants and
// the session is not Wayland. For example, denied devices with a granting display give true off
// Wayland and false on it. Passing false as the second argument must log nothing.
TEST(KeyboardMonitorPermissionTest, EitherQueryGrantsButOnWaylandOnlyTheDevices) {
    struct Case {
        AccessStatus status;
        bool display;
        bool wayland;
        bool granted;
    };
    using enum AccessStatus;
    // using enum (C++20) lets the rows name granted, denied and unknown without the AccessStatus
    // prefix.
    for (const auto& c : {Case{granted, false, false, true}, Case{unknown, true, false, true},
                          Case{denied, true, false, true}, Case{denied, false, false, false},
                          Case{unknown, false, false, false}, Case{granted, false, true, true},
                          Case{denied, true, true, false}, Case{unknown, true, true, false}}) {
        FakeInputAccess access;
        access.deviceStatus = c.status;
        access.displayGranted = c.display;
        access.wayland = c.wayland;
        test::LogCapture log;
        EXPECT_EQ(KeyboardMonitor::isKeyboardMonitoringPermissionGranted(access, false), c.granted);
        EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(KeyboardMonitorPermissionTest, StatusTexts) {
    EXPECT_EQ(accessStatusDescription(AccessStatus::granted), "granted");
    EXPECT_EQ(accessStatusDescription(AccessStatus::denied), "denied");
    EXPECT_EQ(accessStatusDescription(AccessStatus::unknown), "unknown");
    // Values outside the enum are printed with their integer, including negative ones, rather than
    // being folded into plain "unknown".
    EXPECT_EQ(accessStatusDescription(static_cast<AccessStatus>(7)), "unknown(7)");
    EXPECT_EQ(accessStatusDescription(static_cast<AccessStatus>(-3)), "unknown(-3)");

    FakeInputAccess access;
    access.deviceStatus = static_cast<AccessStatus>(42);
    access.displayGranted = true;
    test::LogCapture log;
    // Passing true makes the check log its five lines, with the odd device status printed through
    // the same unknown(N) text. The display grant alone yields true here.
    EXPECT_TRUE(KeyboardMonitor::isKeyboardMonitoringPermissionGranted(access, true));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("🔑 Input Monitoring permission check:", "   Bundle ID: com.veltrano.tavik",
                    "   evdev ListenEvent Status: unknown(42)", "   X11 ListenEvent Granted: true",
                    "   Is Granted: true"));
}

// When the display already grants, the request reports an effective true and ends with the
// "already granted" line, even though the device request fails.
TEST(KeyboardMonitorPermissionTest, RequestWhenGrantedSaysSo) {
    FakeInputAccess access;
    access.deviceStatus = AccessStatus::denied;
    access.displayGranted = true;
    test::LogCapture log;
    KeyboardMonitor::requestKeyboardMonitoringPermission(access);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "   evdev request result: false");
    EXPECT_EQ(lines[4], "   X11 request result: true");
    EXPECT_EQ(lines[5], "   Effective request result: true");
    EXPECT_EQ(lines[6], "   ✅ Permission already granted!");
}

// A Wayland session whose user cannot read the keyboard devices; XWayland is there.
class KeyboardMonitorWaylandTest : public KeyboardMonitorTest {
protected:
    // Calls the base SetUp first so the keyEvent connection still exists, then switches the fake
    // to Wayland with unreadable devices and a granting display.
    void SetUp() override {
        KeyboardMonitorTest::SetUp();
        access.wayland = true;
        access.deviceStatus = AccessStatus::denied;
        access.displayGranted = true;
    }
};

// On Wayland the permission check says not granted, yet monitoring starts through the display. The
// 16 lines are the 14 of a failed check and request plus the two start lines. The tap at the end
// shows keys still arrive.
TEST_F(KeyboardMonitorWaylandTest, ListensThroughTheDisplayWithoutGranting) {
    log.clear();
    monitor.startMonitoring();
    EXPECT_TRUE(monitor.isMonitoring());
    // The member form with false logs nothing, which keeps the 16-line count read just below
    // unchanged.
    EXPECT_FALSE(monitor.isKeyboardMonitoringPermissionGranted(false));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[3], "   X11 ListenEvent Granted: true");
    EXPECT_EQ(lines[4], "   Is Granted: false");
    EXPECT_EQ(lines[5], "❌ Input Monitoring permission not granted");
    EXPECT_EQ(lines[10], "   X11 request result: true");
    EXPECT_EQ(lines[11], "   Effective request result: false");
    EXPECT_EQ(
        lines[12],
        "   ⚠️ Permission not yet granted. User needs to allow reading the keyboard devices.");
    EXPECT_EQ(lines[14], "✅ Keyboard monitoring started (listen-only mode)");
    EXPECT_EQ(lines[15], "✅ Permission monitoring started (checks every 2s)");
    tap(KEY_A);
    EXPECT_THAT(reports, ElementsAre(pressed("30"), released("30")));
}

// Five two-second ticks pass with display capture only. None may be treated as a revocation, and
// none may log or resubscribe.
TEST_F(KeyboardMonitorWaylandTest, TheTimerDoesNotTakeTheDisplayCaptureForARevocation) {
    start();
    test::NotificationCounter revoked(notifications,
                                      NotificationName::keyboardMonitoringPermissionRevoked);
    log.clear();
    clock.advance(std::chrono::seconds(10));
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 0);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(source.subscribeCount, 1);
}

// Once the devices become readable, the next tick moves capture to them by subscribing again. This
// happens exactly once, keeps the held keys, and is not announced as a restoration, because
// monitoring never stopped.
TEST_F(KeyboardMonitorWaylandTest, CaptureMovesToTheDevicesOnceTheyCanBeRead) {
    start();
    evdev(KEY_A, 1);
    test::NotificationCounter restored(notifications,
                                       NotificationName::keyboardMonitoringPermissionRestored);
    access.grant();
    log.clear();
    clock.advance(std::chrono::seconds(2));
    test::runQueuedWork();
    EXPECT_EQ(log.count("✅ Keyboard devices can be read now: key capture moves from X11 to the "
                        "devices"),
              1);
    // Two subscriptions counted: the original display one and the device one from the move.
    EXPECT_EQ(source.subscribeCount, 2);
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_THAT(monitor.pressedKeys(), ElementsAre("30")); // A is still held
    EXPECT_EQ(restored.count, 0);                          // monitoring never stopped
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(source.subscribeCount, 2); // moved once

    // From now on the devices are what the permission is: losing them is a revocation.
    test::NotificationCounter revoked(notifications,
                                      NotificationName::keyboardMonitoringPermissionRevoked);
    // Denying the devices after the move counts as a revocation, because capture now depends on
    // them.
    access.deviceStatus = AccessStatus::denied;
    clock.advance(std::chrono::seconds(2));
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 1);
    EXPECT_FALSE(monitor.isMonitoring());
}

// On Wayland, recovery needs only some way to capture keys. It resubscribes through the display
// while the devices stay denied, and refuses only once the display is gone too.
TEST_F(KeyboardMonitorWaylandTest, RecoveryNeedsOnlyThatKeysCanBeCaptured) {
    start();
    source.enabled = false;
    log.clear();
    monitor.performHealthCheck();
    EXPECT_EQ(log.count("🔄 Recovering event tap..."), 1);
    EXPECT_EQ(source.subscribeCount, 2);
    EXPECT_TRUE(monitor.isMonitoring());

    access.displayGranted = false;
    log.clear();
    monitor.recoverEventTap();
    EXPECT_THAT(log.lines(), ElementsAre("❌ Cannot recover event tap - permission not granted"));
    EXPECT_EQ(source.subscribeCount, 2);
}

// With neither the devices nor the display available, start neither subscribes nor reports
// monitoring.
TEST_F(KeyboardMonitorWaylandTest, WithoutADisplayNothingListens) {
    access.displayGranted = false;
    monitor.startMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(source.subscribeCount, 0);
}

// A subscription switched off goes unnoticed until the next hundredth event, which finds
// it off and is dropped; the events between are reported as usual.
TEST_F(KeyboardMonitorTest, EveryHundredthEventChecksTheSubscription) {
    // The event counter counts every delivered event, including dropped repeats, and it is not
    // reset by recovery. That is why the 97 repeated keyDown(2) calls move it from 101 to 198 even
    // though only the first is reported.
    start();
    for (int i = 0; i < 49; ++i)
        tap(KEY_A); // 98 events
    source.enabled = false;
    log.clear();
    source.keyDown(1); // 99th: not checked
    EXPECT_EQ(reports.back(), pressed("31"));
    EXPECT_THAT(log.lines(), IsEmpty());
    source.keyUp(1); // 100th: checked, found disabled, not reported
    EXPECT_EQ(reports.back(), pressed("31"));
    EXPECT_THAT(log.lines(),
                ElementsAre("⚠️ Event tap disabled unexpectedly, attempting recovery..."));
    // The dropped release never removed "31", so the key counts as held through the recovery.
    EXPECT_THAT(monitor.pressedKeys(), ElementsAre("31"));

    // The recovery runs later, from the main loop, and keeps the held keys.
    EXPECT_EQ(source.subscribeCount, 1);
    source.enabled = true;
    // Recovery was queued by the 100th event rather than run inline. Running the queue
    // resubscribes while the held set stays intact.
    test::runQueuedWork();
    EXPECT_EQ(source.subscribeCount, 2);
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(log.count("🔄 Recovering event tap..."), 1);
    EXPECT_THAT(monitor.pressedKeys(), ElementsAre("31"));

    // The next events are handled normally, and the next check comes at the 200th.
    source.keyUp(1); // 101st
    EXPECT_EQ(reports.back(), released("31"));
    for (int i = 0; i < 97; ++i)
        source.keyDown(2); // up to the 198th
    source.enabled = false;
    log.clear();
    const std::size_t reported = reports.size();
    source.keyUp(2); // 199th: not checked
    EXPECT_EQ(reports.size(), reported + 1);
    EXPECT_THAT(log.lines(), IsEmpty());
    source.keyDown(3); // 200th: checked
    EXPECT_EQ(reports.size(), reported + 1);
    EXPECT_THAT(log.lines(),
                ElementsAre("⚠️ Event tap disabled unexpectedly, attempting recovery..."));
}

// A health check does nothing while not monitoring. When monitoring, it resubscribes if the source
// is disabled. isHealthy follows the source's enabled state, so it reads false right after the
// repair until the fake is enabled again.
TEST_F(KeyboardMonitorTest, HealthCheckRepairsADisabledSubscription) {
    log.clear();
    monitor.performHealthCheck(); // not monitoring: nothing
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_FALSE(monitor.isHealthy());

    start();
    EXPECT_TRUE(monitor.isHealthy());
    log.clear();
    monitor.performHealthCheck();
    EXPECT_THAT(log.lines(), IsEmpty());

    source.enabled = false;
    EXPECT_FALSE(monitor.isHealthy());
    monitor.performHealthCheck();
    EXPECT_EQ(log.count("⚠️ Health check: Event tap disabled, recovering..."), 1);
    EXPECT_EQ(log.count("🔄 Recovering event tap..."), 1);
    // The repair counts as a second subscription even though the fake still reports disabled at
    // this point.
    EXPECT_EQ(source.subscribeCount, 2);
    source.enabled = true;
    EXPECT_TRUE(monitor.isHealthy());
}

// A tick that finds permission intact but capture dead queues a recovery. It is not treated as a
// revocation, so no revoked line is logged.
TEST_F(KeyboardMonitorTest, PermissionCheckRepairsACaptureThatDiedWhileAccessHeld) {
    start();
    monitor.permissionCheckTick();
    test::runQueuedWork();
    EXPECT_EQ(source.subscribeCount, 1); // healthy: nothing to repair

    // The X display went and was back before this check: access holds, capture is dead.
    source.enabled = false;
    log.clear();
    monitor.permissionCheckTick();
    EXPECT_EQ(source.subscribeCount, 1); // queued, not inside the tick
    source.enabled = true;
    test::runQueuedWork();
    EXPECT_EQ(log.count("🔄 Recovering event tap..."), 1);
    EXPECT_EQ(source.subscribeCount, 2);
    EXPECT_TRUE(monitor.isHealthy());
    EXPECT_EQ(log.count("permission was revoked"), 0);
}

// Recovery is silent when not monitoring. Without permission it only logs a refusal: monitoring
// stays on and no new subscription is made.
TEST_F(KeyboardMonitorTest, RecoveryNeedsThePermission) {
    log.clear();
    monitor.recoverEventTap(); // not monitoring: nothing
    EXPECT_THAT(log.lines(), IsEmpty());
    start();
    access.deny();
    log.clear();
    monitor.recoverEventTap();
    EXPECT_THAT(log.lines(), ElementsAre("❌ Cannot recover event tap - permission not granted"));
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(source.subscribeCount, 1);
}

// Revocation is logged inside the tick, while its notification, the stop and the clearing of held
// keys happen from the queue. Further ticks neither notify again nor stop the timer. A later grant
// restarts monitoring and sends exactly one restored notification.
TEST_F(KeyboardMonitorTest, RevokedPermissionStopsMonitoringOnce) {
    start();
    evdev(KEY_A, 1);
    test::NotificationCounter revoked(notifications,
                                      NotificationName::keyboardMonitoringPermissionRevoked);
    test::NotificationCounter restored(notifications,
                                       NotificationName::keyboardMonitoringPermissionRestored);
    log.clear();
    access.deny();
    monitor.permissionCheckTick();
    EXPECT_THAT(log.lines(),
                ElementsAre("🚨 Input Monitoring permission was revoked - stopping monitoring"));
    EXPECT_EQ(revoked.count, 0); // queued, not inside the tick
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 1);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
    monitor.permissionCheckTick();
    monitor.permissionCheckTick();
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 1);
    EXPECT_EQ(restored.count, 0);
    EXPECT_TRUE(monitor.hasPermissionCheckTimer()); // a plain stop keeps the timer

    // Given back while sound is on: monitoring restarts and is announced.
    access.grant();
    log.clear();
    monitor.permissionCheckTick();
    EXPECT_EQ(log.lines().front(),
              "✅ Input Monitoring permission restored - restarting monitoring");
    test::runQueuedWork();
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(restored.count, 1);
    monitor.permissionCheckTick();
    test::runQueuedWork();
    EXPECT_EQ(restored.count, 1);
}

// A plain stop keeps the timer running, so the next tick with permission held logs a restoration.
// isTavikEnabled returning false blocks the restart and the notification. The restoration is also
// logged only once, since wasMonitoring is cleared.
TEST_F(KeyboardMonitorTest, PermissionBackWhileSoundIsOffStartsNothing) {
    start();
    monitor.isTavikEnabled = [] { return false; };
    test::NotificationCounter restored(notifications,
                                       NotificationName::keyboardMonitoringPermissionRestored);
    {
        log.clear();
        monitor.stopMonitoring(); // the user switched the sound off
        monitor.permissionCheckTick();
        EXPECT_EQ(log.count("✅ Input Monitoring permission restored - restarting monitoring"), 1);
        test::runQueuedWork();
        monitor.permissionCheckTick();
        test::runQueuedWork();
        EXPECT_EQ(log.count("permission restored"), 1);
    }
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_FALSE(monitor.wasMonitoring());
    EXPECT_EQ(restored.count, 0);
    EXPECT_EQ(source.subscribeCount, 1);
}

// A complete stop ends the timer and clears wasMonitoring. A second call logs nothing more.
TEST_F(KeyboardMonitorTest, StopCompletelyEndsTheTimer) {
    start();
    monitor.recoverEventTap(); // restarts the timer: still a single one
    log.clear();
    monitor.stopMonitoringCompletely();
    monitor.stopMonitoringCompletely();
    EXPECT_THAT(log.lines(), ElementsAre("🛑 Keyboard monitoring stopped"));
    EXPECT_FALSE(monitor.hasPermissionCheckTimer());
    EXPECT_FALSE(monitor.wasMonitoring());
    EXPECT_FALSE(monitor.isMonitoring());
}

// The timer fires exactly at 2000 ms: 1999 ms fires nothing, and one more millisecond triggers the
// revocation.
TEST_F(KeyboardMonitorTest, PermissionTimerTicksEveryTwoSeconds) {
    start();
    access.deny();
    test::NotificationCounter revoked(notifications,
                                      NotificationName::keyboardMonitoringPermissionRevoked);
    clock.advance(std::chrono::milliseconds(1999));
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 0);
    clock.advance(std::chrono::milliseconds(1));
    test::runQueuedWork();
    EXPECT_EQ(revoked.count, 1);
}

// Three rounds hold every key with an auto-repeat and then release them all. This path must log
// nothing and must leave no key held. The 91 keys outside the modifier group alone would give 546
// reports, above the bound of 500.
TEST_F(KeyboardMonitorTest, TheKeyPathNeitherLogsNorKeepsKeys) {
    start();
    log.clear();
    for (int round = 0; round < 3; ++round) {
        for (const auto& [evdevCode, identifier] : kExpectedIdentifiers) {
            evdev(evdevCode, 1);
            // Value 2 is an auto-repeat, which the held set drops without a report.
            evdev(evdevCode, 2);
        }
        // Released in reverse: the second key of a modifier kind goes up first.
        for (auto it = std::rbegin(kExpectedIdentifiers); it != std::rend(kExpectedIdentifiers);
             ++it)
            evdev(it->evdevCode, 0);
    }
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_THAT(monitor.pressedKeys(), IsEmpty());
    EXPECT_GT(reports.size(), 500u);
}

} // namespace
} // namespace tavik
