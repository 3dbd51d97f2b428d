// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyEventTranslator.h"

#include "platform/EvdevKeyCodeTable.h"

#include <gmock/gmock.h>
#include <linux/input-event-codes.h>
#include <set>

namespace tavik {
namespace {
using testing::ElementsAre;
using testing::IsEmpty;

constexpr auto kDown = KeyEventType::keyDown;
constexpr auto kUp = KeyEventType::keyUp;
constexpr auto kFlags = KeyEventType::flagsChanged;
constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kCommand = ModifierFlag::command;

MATCHER_P4(IsKeyEvent, type, keyCode, flags, isAutoRepeat, "") {
    return arg.type == type && arg.keyCode == keyCode && arg.flags == flags &&
           arg.isAutoRepeat == isAutoRepeat;
}

class KeyEventTranslatorTest : public testing::Test {
protected:
    void feed(int device, int code, int value) {
        if (const auto event = translator.translate(device, code, value))
            events.push_back(*event);
    }
    KeyEventTranslator translator;
    std::vector<KeyEvent> events;
};

TEST(EvdevKeyCodeTableTest, EntriesAreSortedAndInTheMacRange) {
    std::set<int> codes;
    int previous = -1;
    for (const auto& entry : EvdevKeyCodeTable::entries()) {
        EXPECT_GT(entry.evdevCode, previous);
        previous = entry.evdevCode;
        EXPECT_GE(entry.macKeyCode, 0);
        EXPECT_LE(entry.macKeyCode, 127);
        EXPECT_EQ(EvdevKeyCodeTable::macKeyCodeForEvdevCode(entry.evdevCode), entry.macKeyCode);
    }
    for (int unknown : {-1, 0, KEY_POWER, KEY_F24, KEY_BRIGHTNESSUP, KEY_MAX, KEY_MAX + 1})
        EXPECT_FALSE(EvdevKeyCodeTable::macKeyCodeForEvdevCode(unknown)) << unknown;
}

TEST(EvdevKeyCodeTableTest, KindsOfKeys) {
    for (int modifier : {54, 55, 56, 58, 59, 60, 61, 62})
        EXPECT_EQ(EvdevKeyCodeTable::kindOfMacKeyCode(modifier), KeyKind::modifier);
    EXPECT_EQ(EvdevKeyCodeTable::kindOfMacKeyCode(57), KeyKind::lock);
    EXPECT_EQ(EvdevKeyCodeTable::kindOfMacKeyCode(63), KeyKind::lock);
    EXPECT_EQ(EvdevKeyCodeTable::kindOfMacKeyCode(0), KeyKind::regular);
    EXPECT_EQ(EvdevKeyCodeTable::modifierFlagOfMacKeyCode(61), ModifierFlag::option);
    EXPECT_EQ(EvdevKeyCodeTable::modifierFlagOfMacKeyCode(62), ModifierFlag::control);
}

TEST_F(KeyEventTranslatorTest, RegularKeysBecomeKeyDownAndKeyUp) {
    feed(1, KEY_A, 1);
    feed(1, KEY_A, 2);
    feed(1, KEY_A, 1); // a press of a held key is a repeat too
    feed(1, KEY_A, 0);
    feed(1, KEY_A, 0); // released twice (X11 raw events): the second is dropped
    feed(1, KEY_POWER, 1);
    EXPECT_THAT(events, ElementsAre(IsKeyEvent(kDown, 0, 0u, false), IsKeyEvent(kDown, 0, 0u, true),
                                    IsKeyEvent(kDown, 0, 0u, true), IsKeyEvent(kUp, 0, 0u, false)));
}

TEST_F(KeyEventTranslatorTest, ModifiersBecomeFlagChangesFromHeldKeys) {
    feed(1, KEY_LEFTSHIFT, 1);
    feed(1, KEY_LEFTSHIFT, 2); // modifiers do not repeat
    feed(1, KEY_RIGHTSHIFT, 1);
    feed(1, KEY_K, 1);
    feed(1, KEY_RIGHTSHIFT, 0);
    feed(1, KEY_RIGHTMETA, 1);
    feed(1, KEY_LEFTSHIFT, 0);
    feed(1, KEY_RIGHTMETA, 0);
    feed(1, KEY_K, 0);
    EXPECT_THAT(
        events,
        ElementsAre(IsKeyEvent(kFlags, 56, kShift, false), IsKeyEvent(kFlags, 60, kShift, false),
                    IsKeyEvent(kDown, 40, kShift, false), IsKeyEvent(kFlags, 60, kShift, false),
                    IsKeyEvent(kFlags, 54, kShift | kCommand, false),
                    IsKeyEvent(kFlags, 56, kCommand, false), IsKeyEvent(kFlags, 54, 0u, false),
                    IsKeyEvent(kUp, 40, 0u, false)));
}

TEST_F(KeyEventTranslatorTest, AltIsOptionAndCapsLockCarriesNoBit) {
    feed(1, KEY_LEFTALT, 1);
    feed(1, KEY_CAPSLOCK, 1);
    feed(1, KEY_CAPSLOCK, 2);
    feed(1, KEY_CAPSLOCK, 0);
    EXPECT_THAT(events, ElementsAre(IsKeyEvent(kFlags, 58, ModifierFlag::option, false),
                                    IsKeyEvent(kFlags, 57, ModifierFlag::option, false),
                                    IsKeyEvent(kFlags, 57, ModifierFlag::option, false)));
}

TEST_F(KeyEventTranslatorTest, KeysHeldBeforeListeningAreReleasedAndCount) {
    translator.seedHeldKey(1, KEY_LEFTMETA);
    translator.seedHeldKey(1, KEY_B);
    translator.seedHeldKey(1, KEY_POWER); // unknown keys are not kept
    EXPECT_EQ(translator.modifierFlags(), kCommand);
    feed(1, KEY_B, 1);
    feed(1, KEY_B, 0);
    feed(1, KEY_LEFTMETA, 0);
    EXPECT_THAT(events, ElementsAre(IsKeyEvent(kDown, 11, kCommand, true),
                                    IsKeyEvent(kUp, 11, kCommand, false),
                                    IsKeyEvent(kFlags, 55, 0u, false)));
}

TEST_F(KeyEventTranslatorTest, DevicesShareModifiersButNotKeys) {
    feed(1, KEY_LEFTSHIFT, 1);
    feed(2, KEY_LEFTSHIFT, 1);
    feed(2, KEY_A, 1);
    feed(1, KEY_A, 1); // the same key on another keyboard is a press of its own
    feed(1, KEY_LEFTSHIFT, 0);
    EXPECT_EQ(translator.modifierFlags(), kShift); // still held on keyboard 2
    events.clear();
    translator.forgetDevice(2, [&](const KeyEvent& event) { events.push_back(event); });
    EXPECT_THAT(events,
                ElementsAre(IsKeyEvent(kFlags, 56, 0u, false), IsKeyEvent(kUp, 0, 0u, false)));
    EXPECT_TRUE(translator.isHeld(1, KEY_A));
    EXPECT_FALSE(translator.isHeld(2, KEY_A));
    translator.reset();
    EXPECT_FALSE(translator.isHeld(1, KEY_A));
    events.clear();
    feed(1, KEY_A, 0);
    EXPECT_THAT(events, IsEmpty());
}

} // namespace
} // namespace tavik
