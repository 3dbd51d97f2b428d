// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/HotkeyManager.h"

#include "platform/KeyEventTranslator.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "support/KeyTestSupport.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gmock/gmock.h>
#include <linux/input-event-codes.h>
#include <set>

namespace tavik {
namespace {
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kControl = ModifierFlag::control;
constexpr std::uint64_t kOption = ModifierFlag::option;
constexpr std::uint64_t kCommand = ModifierFlag::command;
// A flag bit outside the four modifiers; the tests show it adds no symbol when a hotkey string is
// built and is ignored when a press is matched.
constexpr std::uint64_t kCapsLock = 0x10000;
// Key code named K in the table below; most tests use it as the hotkey key.
constexpr int kK = 40;

// Wires a HotkeyManager to fakes: the fake source feeds key and flag events in, the fake access
// decides permission, the manual clock drives the debounce, and hotkey changes arrive through the
// notification center.
class HotkeyManagerTest : public testing::Test {
protected:
    // Replaces any earlier manager; stored is captured by value, so every read of the stored
    // hotkey returns the same text, and std::nullopt means none is stored.
    HotkeyManager& make(std::optional<std::string> stored = std::nullopt) {
        manager = std::make_unique<HotkeyManager>(
            source, access, notifications, [stored] { return stored; }, clock);
        QObject::connect(manager.get(), &HotkeyManager::hotkeyTriggered, [this] { ++triggers; });
        return *manager;
    }
    // Fails the test at once if the fakes refuse to start, so later expectations never run against
    // a stopped manager.
    HotkeyManager& started(std::optional<std::string> stored) {
        make(std::move(stored)).startMonitoring();
        EXPECT_TRUE(manager->isMonitoring());
        return *manager;
    }
    // Goes through the fake source, so the event reaches the manager through its subscription;
    // isAutoRepeat marks repeats of a held key.
    void press(int keyCode, std::uint64_t flags = 0, bool isAutoRepeat = false) {
        source.keyDown(keyCode, flags, isAutoRepeat);
    }
    // Key code of the parsed hotkey, or std::nullopt when the text was absent or not in the
    // format; needs make() first.
    std::optional<std::int64_t> position() const {
        return manager->typingHotkeyGate().read().configuredPosition;
    }

    test::LogCapture log;
    FakeKeyEventSource source;
    FakeInputAccess access;
    test::ManualClock clock;
    NotificationCenter notifications;
    // Declared after source, access, clock and notifications, so it is destroyed before the
    // objects it was handed by reference; log, declared first, outlives them all.
    std::unique_ptr<HotkeyManager> manager;
    // Counts hotkeyTriggered emissions; make() does not reset it.
    int triggers = 0;
};

TEST(HotkeyTextTest, NamedKeysAreLettersDigitsEditingKeysAndFunctionKeys) {
    // Key code to displayed name; the codes do not follow the alphabet (A is 0, B is 11, Z is 6),
    // so each name is checked at its own code.
    const std::pair<std::int64_t, std::string_view> named[] = {
        {0, "A"},   {11, "B"},   {kK, "K"},   {6, "Z"},      {29, "0"},    {22, "6"},
        {25, "9"},  {36, "↩"},   {48, "⇥"},   {49, "Space"}, {51, "⌫"},    {53, "⎋"},
        {117, "⌦"}, {122, "F1"}, {120, "F2"}, {96, "F5"},    {111, "F12"},
    };
    for (const auto& [code, name] : named)
        EXPECT_EQ(HotkeyManager::mapKeyCodeToString(code), name) << code;
    // Punctuation, modifiers, keypad, arrows, F13 and up, and codes out of range.
    for (const std::int64_t code :
         {-1, 10, 24, 27, 41, 50, 55, 56, 59, 65, 76, 82, 105, 114, 123, 126, 127, 128, 200})
        EXPECT_FALSE(HotkeyManager::mapKeyCodeToString(code)) << code;
}

TEST(HotkeyTextTest, EveryNameIsItsOwn) {
    // 26 letters, 10 digits, Return, Tab, Space, Delete, Escape, Forward Delete, F1 to F12.
    std::set<std::string_view> names;
    int named = 0;
    // Scans up to 255 rather than stopping at the last named code, so a name returned for a stray
    // higher code would still be counted.
    for (std::int64_t code = 0; code < 256; ++code) {
        if (const auto name = HotkeyManager::mapKeyCodeToString(code)) {
            ++named;
            names.insert(*name);
        }
    }
    // 54 codes with a name and 54 distinct names together mean no name is reached from two codes.
    EXPECT_EQ(named, 54);
    EXPECT_EQ(names.size(), 54u);
}

TEST(HotkeyTextTest, ModifierSymbolsComeInAFixedOrder) {
    // Modifiers are written as ⌃⌥⇧⌘ in that order whatever bits are set, and the key name follows
    // unchanged.
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCommand | kShift, "K"), "⇧⌘K");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCommand | kShift | kOption | kControl, "F1"),
              "⌃⌥⇧⌘F1");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kOption | kControl, "Space"), "⌃⌥Space");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(0, "K"), "K");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCapsLock | 0x800000, "K"), "K");
}

// Builds every named key with each of the 16 modifier subsets, parses the text back, and checks
// the gate holds the same code and bits.
TEST_F(HotkeyManagerTest, EveryNamedKeyWithEveryModifierSetRoundTrips) {
    make();
    const std::uint64_t bits[] = {kControl, kOption, kShift, kCommand};
    for (std::int64_t code = 0; code < 128; ++code) {
        const auto name = HotkeyManager::mapKeyCodeToString(code);
        if (!name)
            continue;
        // set is a four-bit mask over bits: set 5 (binary 0101) takes kControl and kShift, which
        // builds ⌃⇧ before the key name.
        for (int set = 0; set < 16; ++set) {
            std::uint64_t modifiers = 0;
            for (int bit = 0; bit < 4; ++bit)
                modifiers |= (set & (1 << bit)) ? bits[bit] : 0;
            const std::string text = HotkeyManager::buildHotkeyString(modifiers, *name);
            manager->updateTypingHotkeyCache(text);
            const auto configuration = manager->typingHotkeyGate().read();
            EXPECT_EQ(configuration.configuredPosition, code) << text;
            EXPECT_EQ(configuration.configuredModifiers, modifiers) << text;
        }
    }
}

TEST_F(HotkeyManagerTest, TextsOutsideTheFormatMeanNoHotkey) {
    make("⇧⌘K");
    // Wrong symbol order, lowercase, empty text, a doubled symbol, no key, an unnamed key, a stray
    // space and two keys each clear both the position and the modifiers.
    for (const char* text : {"⌘⇧K", "k", "", "⇧⇧K", "⇧⌘", "Left", "F13", "K ", "⇧ ⌘K", "KK"}) {
        manager->updateTypingHotkeyCache(text);
        EXPECT_FALSE(position()) << text;
        EXPECT_EQ(manager->typingHotkeyGate().read().configuredModifiers, 0u) << text;
    }
    manager->updateTypingHotkeyCache("⇧⌘K");
    EXPECT_EQ(position(), kK);
    manager->updateTypingHotkeyCache(std::nullopt);
    EXPECT_FALSE(position());
}

TEST_F(HotkeyManagerTest, ReadsTheStoredHotkeyAndFollowsItsChanges) {
    // The stored text is read when the manager is built, before monitoring starts: ⌥F5 gives code
    // 96 with the Option bit.
    make("⌥F5");
    EXPECT_EQ(position(), 96);
    EXPECT_EQ(manager->typingHotkeyGate().read().configuredModifiers, kOption);

    // Each typingHotkeyChanged post replaces the configuration; an unparsable or empty payload
    // clears it rather than keeping the previous hotkey.
    notifications.post(NotificationName::typingHotkeyChanged, {"⌃⌘↩"});
    EXPECT_EQ(position(), 36);
    EXPECT_EQ(manager->typingHotkeyGate().read().configuredModifiers, kControl | kCommand);
    notifications.post(NotificationName::typingHotkeyChanged, {"not a hotkey"});
    EXPECT_FALSE(position());
    notifications.post(NotificationName::typingHotkeyChanged, {"K"});
    EXPECT_EQ(position(), kK);
    notifications.post(NotificationName::typingHotkeyChanged, {}); // removed
    EXPECT_FALSE(position());
}

TEST_F(HotkeyManagerTest, MatchesKeyAndModifierBitsExactly) {
    started("⌃⌥K");
    // Drops the start-up lines so the log check below sees only what the presses wrote; a rejected
    // press logs nothing.
    log.clear();
    // An extra Shift, a missing Option, no modifiers and the wrong key all fail the exact bit
    // comparison.
    press(kK, kControl | kOption | kShift);
    press(kK, kControl);
    press(kK);
    press(37, kControl | kOption); // L
    EXPECT_EQ(triggers, 0);
    EXPECT_THAT(log.lines(), IsEmpty());
    press(kK, kControl | kOption | kCapsLock); // Caps Lock is not compared
    EXPECT_EQ(triggers, 1);
    EXPECT_THAT(log.lines(), ElementsAre("⌨️ Hotkey triggered: ⌃⌥K"));
}

TEST_F(HotkeyManagerTest, SymbolsInAnotherOrderNeverTrigger) {
    // ⌘⇧K is out of order, so it parses to no hotkey and the matching keys do nothing until a
    // well-formed text arrives.
    started("⌘⇧K");
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 0);
    notifications.post(NotificationName::typingHotkeyChanged, {"⇧⌘K"});
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
}

// Presses at 0 ms, 500 ms, 799 ms, 800 ms and 5.8 s: only 0, 800 and 5800 are accepted, because
// the window counts from the last accepted press.
TEST_F(HotkeyManagerTest, DebounceOfEightTenthsOfASecond) {
    started("⇧⌘K");
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
    clock.advance(500ms);
    press(kK, kShift | kCommand); // rejected: does not restart the interval
    EXPECT_EQ(triggers, 1);
    clock.advance(299ms);
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
    clock.advance(1ms); // 0.8 s after the accepted press
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 2);
    clock.advance(5s);
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 3);
}

TEST_F(HotkeyManagerTest, HoldingTheKeyTogglesOnce) {
    started("⌘K");
    press(kK, kCommand);
    // Waits well past the 0.8 s debounce, so the repeats below are refused for being auto-repeats,
    // not for coming too soon.
    clock.advance(2s);
    for (int i = 0; i < 10; ++i)
        press(kK, kCommand, true);
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, SuperIsCommandThroughTheLinuxKeys) {
    started("⌘K");
    KeyEventTranslator translator;
    // Linux key values: 1 is a press, 2 an auto-repeat, 0 a release. Only the first K press has
    // Meta held and counts; the repeat is refused and the last K comes after Meta is released.
    for (auto [code, value] : {std::pair{KEY_LEFTMETA, 1},
                               {KEY_K, 1},
                               {KEY_K, 2},
                               {KEY_K, 0},
                               {KEY_LEFTMETA, 0},
                               {KEY_K, 1}}) {
        // Events that translate turns into no key event are skipped.
        if (auto event = translator.translate(1, code, value))
            source.deliver(*event);
    }
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, ClearingTheHotkeyKeepsTheSubscription) {
    started("K");
    // An empty payload clears the hotkey but leaves monitoring and the subscription running.
    notifications.post(NotificationName::typingHotkeyChanged, {});
    press(kK);
    EXPECT_EQ(triggers, 0);
    EXPECT_TRUE(manager->isMonitoring());
    EXPECT_TRUE(source.hasSubscribers());
}

TEST_F(HotkeyManagerTest, MonitoringStartsOnceAndStops) {
    make("K");
    log.clear();
    // A second start subscribes no second time and logs no second start line; a second stop is
    // likewise silent.
    manager->startMonitoring();
    manager->startMonitoring();
    EXPECT_EQ(source.subscribeCount, 1);
    EXPECT_EQ(log.lines().back(), "✅ Hotkey monitoring started (listen-only mode)");
    EXPECT_EQ(log.count("✅ Hotkey monitoring started"), 1);
    log.clear();
    manager->stopMonitoring();
    manager->stopMonitoring();
    EXPECT_THAT(log.lines(), ElementsAre("🛑 Hotkey monitoring stopped"));
    press(kK);
    EXPECT_EQ(triggers, 0);
}

TEST_F(HotkeyManagerTest, StartNeedsThePermissionAndASubscription) {
    make("K");
    // With access denied, the start logs one permission check, ends on the warning, and monitoring
    // stays off.
    access.deny();
    log.clear();
    manager->startMonitoring();
    EXPECT_EQ(log.lines().back(), "⚠️ Hotkey monitoring requires Input Monitoring permission");
    EXPECT_EQ(log.count("🔑 Input Monitoring permission check:"), 1);
    EXPECT_FALSE(manager->isMonitoring());

    access.grant();
    // Permission alone is not enough: a failed subscription also leaves monitoring off and logs
    // the failure last.
    source.canSubscribe = false;
    manager->startMonitoring();
    EXPECT_EQ(log.lines().back(),
              "❌ Failed to create hotkey event tap (permission may not be fully active yet)");
    EXPECT_FALSE(manager->isMonitoring());
}

TEST_F(HotkeyManagerTest, PermissionLostDuringAnEventStopsTheSubscription) {
    // Permission is checked again while an event is handled: the press is dropped, the revocation
    // logged, and the stop happens only when the queued work runs.
    started("K");
    access.deny();
    log.clear();
    press(kK);
    EXPECT_EQ(triggers, 0);
    EXPECT_THAT(log.lines(),
                ElementsAre("🚨 Hotkey: Permission revoked during callback - stopping monitor"));
    EXPECT_TRUE(manager->isMonitoring()); // the stop is queued
    test::runQueuedWork();
    EXPECT_FALSE(manager->isMonitoring());
    EXPECT_EQ(log.count("🛑 Hotkey monitoring stopped"), 1);
}

TEST_F(HotkeyManagerTest, OnWaylandTheDisplayAloneDoesNotKeepItListening) {
    // The display grant holds throughout; only the device status turns to denied, and that alone
    // makes the press count as a revocation.
    access.wayland = true;
    access.displayGranted = true;
    started("K");
    access.deviceStatus = AccessStatus::denied; // the devices became unreadable
    press(kK);
    EXPECT_EQ(triggers, 0);
    EXPECT_EQ(log.count("🚨 Hotkey: Permission revoked during callback - stopping monitor"), 1);
}

TEST_F(HotkeyManagerTest, RecordsModifiersSeenWhileRecording) {
    make();
    std::vector<std::string> recorded;
    log.clear();
    // Recording starts the subscription itself, although monitoring was never started.
    manager->startRecording([&](const std::string& text) { recorded.push_back(text); });
    EXPECT_TRUE(manager->isMonitoring()); // recording starts the subscription
    EXPECT_EQ(log.count("🎙️ Started hotkey recording"), 1);
    // The recorded modifiers come from these flag changes; RecordingCases shows that bits present
    // only on the key event are not recorded.
    source.flagsChanged(56, kShift);
    source.flagsChanged(55, kShift | kCommand);
    // Key 125 has no name, so it neither records nor ends recording.
    press(125, kShift | kCommand); // an arrow has no name: recording goes on
    press(kK, kShift | kCommand);
    // Recording ends as soon as the named key is pressed, but the callback only runs from the
    // queued work below.
    EXPECT_FALSE(manager->isRecording());
    EXPECT_THAT(recorded, IsEmpty()); // handed over from the main loop
    test::runQueuedWork();
    EXPECT_THAT(recorded, ElementsAre("⇧⌘K"));
    EXPECT_EQ(log.count("🎹 Recorded hotkey: ⇧⌘K"), 1);
    EXPECT_EQ(log.count("🛑 Stopped hotkey recording"), 1);
    EXPECT_TRUE(manager->isMonitoring()); // left running
}

TEST_F(HotkeyManagerTest, RecordingCases) {
    started("⌃⌥K");
    std::vector<std::string> recorded;
    const auto record = [&](const std::string& text) { recorded.push_back(text); };

    // A function key alone is a hotkey without modifiers.
    manager->startRecording(record);
    // Key 96 is F5; a function key with no modifiers is accepted at once.
    press(96);
    // Modifiers held before recording started (no flags change seen) are not recorded;
    // the current hotkey does not toggle while recording.
    manager->startRecording(record);
    press(99, kControl | kOption);
    // Punctuation and keypad keys are ignored; a second start while recording is ignored.
    manager->startRecording(record);
    // This callback never runs: the start before it is still recording, so the result goes to
    // record.
    manager->startRecording([&](const std::string&) { recorded.push_back("dropped"); });
    press(41);
    press(82);
    // The Control flag change comes before the press, so key 122 records as ⌃F1.
    source.flagsChanged(59, kControl);
    press(122, kControl);
    test::runQueuedWork();
    EXPECT_THAT(recorded, ElementsAre("F5", "F3", "⌃F1"));
    EXPECT_EQ(triggers, 0);

    // Cancelled: nothing is recorded and normal matching resumes.
    manager->startRecording(record);
    log.clear();
    manager->stopRecording();
    manager->stopRecording();
    EXPECT_THAT(log.lines(), ElementsAre("🛑 Stopped hotkey recording"));
    // With recording cancelled, the stored ⌃⌥K matches again and triggers once, while recorded
    // stays at three entries.
    press(kK, kControl | kOption);
    test::runQueuedWork();
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, KeysThatTypeTextNeedControlOptionOrCommand) {
    using Feedback = HotkeyManager::RecordingFeedback;
    struct Case {
        const char* what;
        int keyCode;
        std::uint64_t modifiers;
        std::optional<std::string> recorded; // none: refused, still recording
    };
    // Letters, digits, Space, Return, Tab, Backspace and Delete are refused without Control,
    // Option or Command, and Shift alone does not count; function keys need no modifier.
    const Case cases[] = {
        {"a letter alone", 0, 0, std::nullopt},
        {"a letter with Shift only", 0, kShift, std::nullopt},
        {"a digit", 18, 0, std::nullopt},
        {"Space", 49, 0, std::nullopt},
        {"Return", 36, kShift, std::nullopt},
        {"Tab", 48, 0, std::nullopt},
        {"Backspace", 51, 0, std::nullopt},
        {"Delete", 117, 0, std::nullopt},
        {"a letter with Control", 0, kControl, "⌃A"},
        {"a letter with Option and Shift", kK, kOption | kShift, "⌥⇧K"},
        {"Space with Command", 49, kCommand, "⌘Space"},
        {"a function key alone", 111, 0, "F12"},
        {"a function key with Shift", 120, kShift, "⇧F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager per case, so a refusal that leaves recording running cannot carry into
        // the next case.
        make();
        std::vector<std::string> recorded;
        std::vector<Feedback> feedback;
        manager->startRecording([&](const std::string& text) { recorded.push_back(text); },
                                [&](Feedback f) { feedback.push_back(f); });
        // Every case reports its modifiers through key code 56; the recorded text follows the
        // flags, as ⌃A from Control shows.
        if (c.modifiers)
            source.flagsChanged(56, c.modifiers);
        press(c.keyCode, c.modifiers);
        test::runQueuedWork();
        // Accepted keys end recording with no feedback; refused ones give needsModifier once and
        // keep recording.
        if (c.recorded) {
            EXPECT_THAT(recorded, ElementsAre(*c.recorded));
            EXPECT_THAT(feedback, IsEmpty());
            EXPECT_FALSE(manager->isRecording());
        } else {
            EXPECT_THAT(recorded, IsEmpty());
            EXPECT_THAT(feedback, ElementsAre(Feedback::needsModifier));
            EXPECT_TRUE(manager->isRecording());
        }
    }
}

TEST_F(HotkeyManagerTest, EscapeCancelsARecordingAndKeepsTheStoredHotkey) {
    started("⌃⌥K");
    std::vector<std::string> recorded;
    std::vector<HotkeyManager::RecordingFeedback> feedback;
    // Runs once with no modifiers and once with ⌃⌥ held, so Escape cancels whatever modifiers are
    // down.
    for (const std::uint64_t modifiers : {std::uint64_t{0}, kControl | kOption}) {
        manager->startRecording([&](const std::string& text) { recorded.push_back(text); },
                                [&](auto f) { feedback.push_back(f); });
        if (modifiers)
            source.flagsChanged(59, modifiers);
        // Key 53 is named ⎋, yet during recording it cancels instead of being recorded, and
        // recording ends at once.
        press(53, modifiers);
        EXPECT_FALSE(manager->isRecording());
    }
    test::runQueuedWork();
    EXPECT_THAT(recorded, IsEmpty());
    EXPECT_THAT(feedback, ElementsAre(HotkeyManager::RecordingFeedback::cancelled,
                                      HotkeyManager::RecordingFeedback::cancelled));
    EXPECT_EQ(log.count("🛑 Hotkey recording cancelled with Escape"), 2);
    // Cancelling leaves the stored hotkey in place, so ⌃⌥K still triggers.
    press(kK, kControl | kOption); // the stored hotkey still works
    EXPECT_EQ(triggers, 1);
}

} // namespace
} // namespace tavik
