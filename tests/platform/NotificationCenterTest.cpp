// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdint>
#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavik {
namespace {

using testing::ElementsAre;

TEST(NotificationCenterTest, NamesAreExactlyTheOnesObserversKnow) {
    const std::pair<const char*, const char*> names[] = {
        {NotificationName::soundPackChanged.name, "SoundPackChanged"},
        {NotificationName::menuBarAppearanceChanged.name, "menuBarAppearanceChanged"},
        {NotificationName::typingHotkeyChanged.name, "TypingHotkeyChanged"},
        {NotificationName::languageChanged.name, "languageChanged"},
        {NotificationName::keyboardMonitoringPermissionRevoked.name,
         "KeyboardMonitoringPermissionRevoked"},
        {NotificationName::keyboardMonitoringPermissionRestored.name,
         "KeyboardMonitoringPermissionRestored"},
        {NotificationName::audioOutputDeviceFallback.name, "AudioOutputDeviceFallback"},
        {NotificationName::updateAvailable.name, "UpdateAvailable"},
        {NotificationName::updateUnavailable.name, "UpdateUnavailable"},
    };
    for (const auto& [name, expected] : names)
        EXPECT_STREQ(name, expected);
}

TEST(NotificationCenterTest, EachObserverHearsOnlyItsNotificationWithItsPayload) {
    NotificationCenter center;
    std::vector<std::string> heard;
    center.addObserver(
        NotificationName::audioOutputDeviceFallback,
        [&](const AudioOutputDeviceFallback& f) { heard.push_back(f.requestedDeviceID); });
    center.addObserver(NotificationName::languageChanged, [&] { heard.push_back("language"); });

    center.post(NotificationName::audioOutputDeviceFallback, {"42"});
    center.post(NotificationName::soundPackChanged);
    center.post(NotificationName::languageChanged);
    EXPECT_THAT(heard, ElementsAre("42", "language"));
}

TEST(NotificationCenterTest, APostFromAnotherThreadArrivesOnTheMainThreadWithItsPayload) {
    NotificationCenter center;
    std::vector<std::int64_t> builds;
    bool onMainThread = false;
    center.addObserver(NotificationName::updateAvailable, [&](const UpdateAvailable& update) {
        builds.push_back(update.build);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    std::thread([&center] { center.post(NotificationName::updateAvailable, {"3.0.0", 9}); }).join();
    EXPECT_TRUE(builds.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(builds, ElementsAre(9));
    EXPECT_TRUE(onMainThread);
}

TEST(NotificationCenterTest, AnObserverGoesWithItsContextOrWhenRemoved) {
    NotificationCenter center;
    int withContext = 0;
    int removed = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(
        NotificationName::languageChanged, [&] { ++withContext; }, context.get());
    const auto id = center.addObserver(NotificationName::languageChanged, [&] { ++removed; });

    center.post(NotificationName::languageChanged);
    context.reset();
    center.removeObserver(id);
    center.post(NotificationName::languageChanged);
    EXPECT_EQ(withContext, 1);
    EXPECT_EQ(removed, 1);
}

} // namespace
} // namespace tavik
