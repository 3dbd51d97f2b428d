// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analytics/AnalyticsClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The one way to report a usage event. Every event gets the default parameters of the
// build and goes to the configured client; before a client is configured, or when none
// is, events are dropped. No event carries typed content or which key was pressed.
// Every operation may be called from any thread and never waits for delivery.
class AnalyticsService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::string_view kTargetPlatform = "linux";
    static constexpr std::string_view kMeasurementVersion = "desktop_v1";
    static constexpr std::string_view kDistributionChannel = "direct";
    static constexpr std::string_view kReleaseRevision = "2026-10-11.1";

    static AnalyticsService& shared();

    explicit AnalyticsService(Clock clock = [] { return std::chrono::system_clock::now(); });

    // Installs the client events go to; none drops them.
    void configure(std::shared_ptr<AnalyticsClient> client);

    // Configures the local journal from <resourceDirectory>/analytics.json, kept under
    // `stateDirectory`. Returns whether a client was configured: false when there is no
    // resource directory or no configuration, or the configuration turns the journal off.
    bool configureFromResources(const std::optional<std::filesystem::path>& resourceDirectory,
                                const std::filesystem::path& stateDirectory);

    // Sends one event. The default parameters replace a caller's values under the same keys.
    void logEvent(const std::string& name, EventParameters parameters = {});

    // Called for every key event handled while the sound is on; sends "app_active" at most
    // once per UTC hour. Its common case reads the clock, takes one lock and compares one
    // integer: no I/O, no allocation.
    void trackActualTyping(bool isKeyDown);

    void trackAppLaunch();
    // Sends "first_key_press" the first time it is called in this run; later calls do nothing.
    void trackFirstKeyPress();
    void trackAppTermination();
    void trackSettingsOpened();
    void trackScreenView(const std::string& screenName, const std::string& screenClass);
    void trackSoundPackSelected(const std::string& id, const std::string& source);
    void trackVolumeChanged(double volume, const std::string& source);
    void trackLaunchAtLoginChanged(bool enabled, const std::string& source);
    void trackMenuBarAppearanceChanged(bool showAppName, double opacity);
    void trackOutputDeviceChanged(bool isSystemDefault);
    void trackTavikToggle(bool enabled);
    void trackBackgroundModeToggle(bool enabled);
    void trackKeyReleaseSoundsToggle(bool enabled);
    void trackVaryKeystrokesToggle(bool enabled);
    // `appearance` is the fixed English word "System", "Light" or "Dark", never a
    // translated label.
    void trackAppearanceChanged(const std::string& appearance);
    // `language` is the language code of the choice ("system", "en", "zh-Hans", ...).
    void trackLanguageChanged(const std::string& language);
    // The hotkey itself is never sent.
    void trackHotkeyConfigured(std::string_view hotkey);
    void trackUpdateAvailable(const std::string& currentVersion, const std::string& latestVersion);
    void trackUpdateAction(const std::string& action,
                           const std::optional<std::string>& latestVersion);
    void trackPermissionRequest(const std::string& source);
    void trackPermissionGranted(const std::string& source);
    void trackPermissionDenied(const std::string& source);
    void trackPermissionRevoked(const std::string& source);
    void trackPermissionRestored(const std::string& source);

    // Seconds since 1970-01-01 00:00 UTC divided by 3600, rounded toward zero.
    static std::int64_t hourIndex(std::chrono::system_clock::time_point time);
    // volume × 100 rounded to the nearest integer, halves away from zero.
    static std::int64_t volumePercent(double volume);

private:
    const Clock clock_;
    std::mutex clientMutex_;
    std::shared_ptr<AnalyticsClient> client_;
    std::atomic<bool> hasSentFirstKeyPress_ = false;

    // Guards lastActiveHour: two key-downs racing across an hour boundary send one event.
    std::mutex activityLock;
    // The hour index of the last "app_active", or none before the first one.
    std::optional<std::int64_t> lastActiveHour;
};

} // namespace tavik
