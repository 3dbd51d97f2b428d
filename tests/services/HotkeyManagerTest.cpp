// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/HotkeyManager.h"

#include "platform/KeyEventTranslator.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "support/KeyTestSupport.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <linux/input-event-codes.h>

namespace tavik {
namespace {
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kControl = ModifierFlag::control;
constexpr std::uint64_t kOption = ModifierFlag::option;
constexpr std::uint64_t kCommand = ModifierFlag::command;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr int kK = 40;

// Key code and name of every key that can be part of a hotkey.
const std::vector<std::pair<int, std::string>> kNamedKeys = {
    {0, "A"},     {1, "S"},   {2, "D"},    {3, "F"},      {4, "H"},    {5, "G"},     {6, "Z"},
    {7, "X"},     {8, "C"},   {9, "V"},    {11, "B"},     {12, "Q"},   {13, "W"},    {14, "E"},
    {15, "R"},    {16, "Y"},  {17, "T"},   {18, "1"},     {19, "2"},   {20, "3"},    {21, "4"},
    {22, "6"},    {23, "5"},  {25, "9"},   {26, "7"},     {28, "8"},   {29, "0"},    {31, "O"},
    {32, "U"},    {34, "I"},  {35, "P"},   {36, "↩"},     {37, "L"},   {38, "J"},    {40, "K"},
    {45, "N"},    {46, "M"},  {48, "⇥"},   {49, "Space"}, {51, "⌫"},   {53, "⎋"},    {96, "F5"},
    {97, "F6"},   {98, "F7"}, {99, "F3"},  {100, "F8"},   {101, "F9"}, {103, "F11"}, {109, "F10"},
    {111, "F12"}, {117, "⌦"}, {118, "F4"}, {120, "F2"},   {122, "F1"},
};

class HotkeyManagerTest : public testing::Test {
protected:
    HotkeyManager& make(std::optional<std::string> stored = std::nullopt) {
        manager = std::make_unique<HotkeyManager>(
            source, access, [stored] { return stored; }, [this] { return now; });
        manager->onHotkeyTriggered = [this] { ++triggers; };
        return *manager;
    }
    HotkeyManager& started(std::optional<std::string> stored) {
        make(std::move(stored)).startMonitoring();
        EXPECT_TRUE(manager->isMonitoring());
        return *manager;
    }
    void press(int keyCode, std::uint64_t flags = 0, bool isAutoRepeat = false) {
        source.keyDown(keyCode, flags, isAutoRepeat);
    }
    std::optional<std::int64_t> position() const {
        return manager->typingHotkeyGate().read().configuredPosition;
    }

    test::LogCapture log;
    FakeKeyEventSource source;
    FakeInputAccess access;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::unique_ptr<HotkeyManager> manager;
    int triggers = 0;
};

TEST(HotkeyTextTest, KeyNamesCoverExactlyTheNamedKeys) {
    for (std::int64_t code = -1; code <= 200; ++code) {
        const auto it = std::find_if(kNamedKeys.begin(), kNamedKeys.end(),
                                     [&](const auto& entry) { return entry.first == code; });
        const auto name = HotkeyManager::mapKeyCodeToString(code);
        if (it == kNamedKeys.end())
            EXPECT_FALSE(name) << code;
        else
            EXPECT_EQ(name, std::string_view(it->second)) << code;
    }
}

TEST(HotkeyTextTest, ModifierSymbolsComeInAFixedOrder) {
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCommand | kShift, "K"), "⇧⌘K");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCommand | kShift | kOption | kControl, "F1"),
              "⌃⌥⇧⌘F1");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kOption | kControl, "Space"), "⌃⌥Space");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(0, "K"), "K");
    EXPECT_EQ(HotkeyManager::buildHotkeyString(kCapsLock | 0x800000, "K"), "K");
}

TEST_F(HotkeyManagerTest, EveryNamedKeyWithEveryModifierSetRoundTrips) {
    make();
    const std::uint64_t bits[] = {kControl, kOption, kShift, kCommand};
    std::set<std::string> texts;
    for (const auto& [code, name] : kNamedKeys) {
        for (int set = 0; set < 16; ++set) {
            std::uint64_t modifiers = 0;
            for (int bit = 0; bit < 4; ++bit)
                modifiers |= (set & (1 << bit)) ? bits[bit] : 0;
            const std::string text = HotkeyManager::buildHotkeyString(modifiers, name);
            manager->updateTypingHotkeyCache(text);
            const auto configuration = manager->typingHotkeyGate().read();
            EXPECT_EQ(configuration.configuredPosition, code) << text;
            EXPECT_EQ(configuration.configuredModifiers, modifiers) << text;
            texts.insert(text);
        }
    }
    EXPECT_EQ(texts.size(), kNamedKeys.size() * 16);
}

TEST_F(HotkeyManagerTest, TextsOutsideTheFormatMeanNoHotkey) {
    make("⇧⌘K");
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
    make("⌥F5");
    EXPECT_EQ(position(), 96);
    EXPECT_EQ(manager->typingHotkeyGate().read().configuredModifiers, kOption);

    NotificationCenter::shared().post("TypingHotkeyChanged", QString("⌃⌘↩"));
    EXPECT_EQ(position(), 36);
    EXPECT_EQ(manager->typingHotkeyGate().read().configuredModifiers, kControl | kCommand);
    NotificationCenter::shared().post("TypingHotkeyChanged", 12); // not a text
    EXPECT_FALSE(position());
    NotificationCenter::shared().post("TypingHotkeyChanged", QString("K"));
    EXPECT_EQ(position(), kK);
    NotificationCenter::shared().post("TypingHotkeyChanged"); // removed
    EXPECT_FALSE(position());
}

TEST_F(HotkeyManagerTest, MatchesKeyAndModifierBitsExactly) {
    started("⌃⌥K");
    log.clear();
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
    started("⌘⇧K");
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 0);
    NotificationCenter::shared().post("TypingHotkeyChanged", QString("⇧⌘K"));
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, DebounceOfEightTenthsOfASecond) {
    started("⇧⌘K");
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
    now += 500ms;
    press(kK, kShift | kCommand); // rejected: does not restart the interval
    EXPECT_EQ(triggers, 1);
    now += 299ms;
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 1);
    now += 1ms; // 0.8 s after the accepted press
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 2);
    now += 5s;
    press(kK, kShift | kCommand);
    EXPECT_EQ(triggers, 3);
}

TEST_F(HotkeyManagerTest, HoldingTheKeyTogglesOnce) {
    started("⌘K");
    press(kK, kCommand);
    now += 2s;
    for (int i = 0; i < 10; ++i)
        press(kK, kCommand, true);
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, SuperIsCommandThroughTheLinuxKeys) {
    started("⌘K");
    KeyEventTranslator translator;
    for (auto [code, value] : {std::pair{KEY_LEFTMETA, 1},
                               {KEY_K, 1},
                               {KEY_K, 2},
                               {KEY_K, 0},
                               {KEY_LEFTMETA, 0},
                               {KEY_K, 1}}) {
        if (auto event = translator.translate(1, code, value))
            source.deliver(*event);
    }
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotkeyManagerTest, ClearingTheHotkeyKeepsTheSubscription) {
    started("K");
    NotificationCenter::shared().post("TypingHotkeyChanged");
    press(kK);
    EXPECT_EQ(triggers, 0);
    EXPECT_TRUE(manager->isMonitoring());
    EXPECT_TRUE(source.hasSubscribers());
}

TEST_F(HotkeyManagerTest, MonitoringStartsOnceAndStops) {
    make("K");
    log.clear();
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
    access.deny();
    log.clear();
    manager->startMonitoring();
    EXPECT_EQ(log.lines().back(), "⚠️ Hotkey monitoring requires Input Monitoring permission");
    EXPECT_EQ(log.count("🔑 Input Monitoring permission check:"), 1);
    EXPECT_FALSE(manager->isMonitoring());

    access.grant();
    source.canSubscribe = false;
    manager->startMonitoring();
    EXPECT_EQ(log.lines().back(),
              "❌ Failed to create hotkey event tap (permission may not be fully active yet)");
    EXPECT_FALSE(manager->isMonitoring());
}

TEST_F(HotkeyManagerTest, PermissionLostDuringAnEventStopsTheSubscription) {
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
    manager->startRecording([&](const std::string& text) { recorded.push_back(text); });
    EXPECT_TRUE(manager->isMonitoring()); // recording starts the subscription
    EXPECT_EQ(log.count("🎙️ Started hotkey recording"), 1);
    source.flagsChanged(56, kShift);
    source.flagsChanged(55, kShift | kCommand);
    press(125, kShift | kCommand); // an arrow has no name: recording goes on
    press(kK, kShift | kCommand);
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

    // A key alone is a hotkey without modifiers.
    manager->startRecording(record);
    press(kK);
    // Modifiers held before recording started (no flags change seen) are not recorded;
    // the current hotkey does not toggle while recording.
    manager->startRecording(record);
    press(kK, kControl | kOption);
    // Punctuation and keypad keys are ignored; a second start while recording is ignored.
    manager->startRecording(record);
    manager->startRecording([&](const std::string&) { recorded.push_back("dropped"); });
    press(41);
    press(82);
    source.flagsChanged(59, kControl);
    press(122, kControl);
    test::runQueuedWork();
    EXPECT_THAT(recorded, ElementsAre("K", "K", "⌃F1"));
    EXPECT_EQ(triggers, 0);

    // Cancelled: nothing is recorded and normal matching resumes.
    manager->startRecording(record);
    log.clear();
    manager->stopRecording();
    manager->stopRecording();
    EXPECT_THAT(log.lines(), ElementsAre("🛑 Stopped hotkey recording"));
    press(kK, kControl | kOption);
    test::runQueuedWork();
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_EQ(triggers, 1);
}

} // namespace
} // namespace tavik
