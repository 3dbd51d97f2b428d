// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyEventDispatcher.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {

constexpr KeyEvent kKeyDown{KeyEventType::keyDown, 0, 0, false};
constexpr KeyEvent kFlagsChanged{KeyEventType::flagsChanged, 56, ModifierFlag::shift, false};

TEST(KeyEventDispatcherTest, EachSubscriptionGetsTheTypesOfItsMask) {
    KeyEventDispatcher dispatcher([] { return true; });
    int all = 0;
    int downs = 0;
    auto first = dispatcher.add(0x1C00, [&](const KeyEvent&) { ++all; });
    auto second =
        dispatcher.add(eventMaskBit(KeyEventType::keyDown), [&](const KeyEvent&) { ++downs; });
    dispatcher.dispatch(kKeyDown);
    dispatcher.dispatch(kFlagsChanged);
    EXPECT_EQ(all, 2);
    EXPECT_EQ(downs, 1);
}

TEST(KeyEventDispatcherTest, CancelFromInsideAHandler) {
    KeyEventDispatcher dispatcher([] { return true; });
    int emptied = 0;
    dispatcher.onEmpty = [&] { ++emptied; };
    int firstCount = 0;
    int secondCount = 0;
    std::unique_ptr<KeyEventSubscription> first;
    std::unique_ptr<KeyEventSubscription> second;
    first = dispatcher.add(0x1C00, [&](const KeyEvent&) {
        ++firstCount;
        second->cancel(); // a later subscription, in the same delivery
        first->cancel();  // and itself
    });
    second = dispatcher.add(0x1C00, [&](const KeyEvent&) { ++secondCount; });
    dispatcher.dispatch(kKeyDown);
    dispatcher.dispatch(kKeyDown);
    EXPECT_EQ(firstCount, 1);
    EXPECT_EQ(secondCount, 0);
    EXPECT_TRUE(dispatcher.isEmpty());
    EXPECT_EQ(emptied, 1);
    EXPECT_FALSE(first->isEnabled());
}

TEST(KeyEventDispatcherTest, DestroyingASubscriptionCancelsIt) {
    bool backendEnabled = true;
    auto dispatcher = std::make_unique<KeyEventDispatcher>([&] { return backendEnabled; });
    int count = 0;
    auto kept = dispatcher->add(0x1C00, [&](const KeyEvent&) { ++count; });
    dispatcher->add(0x1C00, [&](const KeyEvent&) { ++count; }).reset();
    dispatcher->dispatch(kKeyDown);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(kept->isEnabled());
    backendEnabled = false;
    EXPECT_FALSE(kept->isEnabled());
    backendEnabled = true;
    dispatcher.reset(); // the backend goes first
    EXPECT_FALSE(kept->isEnabled());
    kept->cancel();
}

} // namespace
} // namespace tavik
