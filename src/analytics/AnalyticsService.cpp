// SPDX-License-Identifier: GPL-3.0-or-later
#include "analytics/AnalyticsService.h"

#include "analytics/UsageEventJournal.h"

#include <cmath>

namespace tavik {
namespace {
std::int64_t flag(bool value) {
    return value ? 1 : 0;
}
} // namespace

AnalyticsService& AnalyticsService::shared() {
    static AnalyticsService service;
    return service;
}

AnalyticsService::AnalyticsService(Clock clock) : clock_(std::move(clock)) {}

void AnalyticsService::configure(std::shared_ptr<AnalyticsClient> client) {
    std::lock_guard lock(clientMutex_);
    client_ = std::move(client);
}

bool AnalyticsService::configureFromResources(
    const std::optional<std::filesystem::path>& resourceDirectory,
    const std::filesystem::path& stateDirectory) {
    if (!resourceDirectory)
        return false;
    auto journal = UsageEventJournal::fromConfiguration(*resourceDirectory, stateDirectory);
    if (!journal)
        return false;
    configure(std::move(journal));
    return true;
}

void AnalyticsService::logEvent(const std::string& name, EventParameters parameters) {
    parameters.insert_or_assign("target_platform", std::string(kTargetPlatform));
    parameters.insert_or_assign("measurement_version", std::string(kMeasurementVersion));
    parameters.insert_or_assign("distribution_channel", std::string(kDistributionChannel));
    parameters.insert_or_assign("release_revision", std::string(kReleaseRevision));

    std::shared_ptr<AnalyticsClient> client;
    {
        std::lock_guard lock(clientMutex_);
        client = client_;
    }
    if (client)
        client->logEvent(name, parameters);
}

void AnalyticsService::trackActualTyping(bool isKeyDown) {
    if (!isKeyDown)
        return;
    const auto hour = hourIndex(clock_());
    {
        std::lock_guard lock(activityLock);
        if (lastActiveHour == hour)
            return;
        lastActiveHour = hour;
    }
    logEvent("app_active");
}

std::int64_t AnalyticsService::hourIndex(std::chrono::system_clock::time_point time) {
    // Integer division truncates toward zero, also before 1970.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count() / 3600;
}

std::int64_t AnalyticsService::volumePercent(double volume) {
    return std::llround(volume * 100.0);
}

void AnalyticsService::trackAppLaunch() {
    logEvent("app_launch");
}

void AnalyticsService::trackFirstKeyPress() {
    if (!hasSentFirstKeyPress_.exchange(true))
        logEvent("first_key_press");
}

void AnalyticsService::trackAppTermination() {
    logEvent("app_termination");
}

void AnalyticsService::trackSettingsOpened() {
    logEvent("settings_opened");
}

void AnalyticsService::trackScreenView(const std::string& screenName,
                                       const std::string& screenClass) {
    logEvent("screen_view", {{"screen_name", screenName}, {"screen_class", screenClass}});
}

void AnalyticsService::trackSoundPackSelected(const std::string& id, const std::string& source) {
    logEvent("sound_pack_selected", {{"sound_pack_id", id}, {"source", source}});
}

void AnalyticsService::trackVolumeChanged(double volume, const std::string& source) {
    logEvent("volume_changed",
             {{"volume", volume}, {"volume_percent", volumePercent(volume)}, {"source", source}});
}

void AnalyticsService::trackLaunchAtLoginChanged(bool enabled, const std::string& source) {
    logEvent("launch_at_login_changed", {{"enabled", flag(enabled)}, {"source", source}});
}

void AnalyticsService::trackMenuBarAppearanceChanged(bool showAppName, double opacity) {
    logEvent("menu_bar_appearance_changed",
             {{"show_app_name", flag(showAppName)}, {"opacity", opacity}});
}

void AnalyticsService::trackOutputDeviceChanged(bool isSystemDefault) {
    logEvent("output_device_changed",
             {{"device_type", std::string(isSystemDefault ? "system_default" : "specific_device")},
              {"is_system_default", flag(isSystemDefault)}});
}

void AnalyticsService::trackTavikToggle(bool enabled) {
    logEvent("tavik_toggle", {{"enabled", flag(enabled)}});
}

void AnalyticsService::trackBackgroundModeToggle(bool enabled) {
    logEvent("background_mode_toggle", {{"enabled", flag(enabled)}});
}

void AnalyticsService::trackKeyReleaseSoundsToggle(bool enabled) {
    logEvent("key_release_sounds_toggle", {{"enabled", flag(enabled)}});
}

void AnalyticsService::trackVaryKeystrokesToggle(bool enabled) {
    logEvent("vary_keystrokes_toggle", {{"enabled", flag(enabled)}});
}

void AnalyticsService::trackAppearanceChanged(const std::string& appearance) {
    logEvent("appearance_changed", {{"appearance", appearance}});
}

void AnalyticsService::trackLanguageChanged(const std::string& language) {
    logEvent("language_changed", {{"language", language}});
}

void AnalyticsService::trackHotkeyConfigured(std::string_view /*hotkey*/) {
    logEvent("hotkey_configured");
}

void AnalyticsService::trackUpdateAvailable(const std::string& currentVersion,
                                            const std::string& latestVersion) {
    logEvent("update_available",
             {{"current_version", currentVersion}, {"latest_version", latestVersion}});
}

void AnalyticsService::trackUpdateAction(const std::string& action,
                                         const std::optional<std::string>& latestVersion) {
    EventParameters parameters{{"action", action}};
    if (latestVersion)
        parameters.emplace("latest_version", *latestVersion);
    logEvent("update_action", std::move(parameters));
}

void AnalyticsService::trackPermissionRequest(const std::string& source) {
    logEvent("permission_request", {{"source", source}});
}

void AnalyticsService::trackPermissionGranted(const std::string& source) {
    logEvent("permission_granted", {{"source", source}});
}

void AnalyticsService::trackPermissionDenied(const std::string& source) {
    logEvent("permission_denied", {{"source", source}});
}

void AnalyticsService::trackPermissionRevoked(const std::string& source) {
    logEvent("permission_revoked", {{"source", source}});
}

void AnalyticsService::trackPermissionRestored(const std::string& source) {
    logEvent("permission_restored", {{"source", source}});
}

} // namespace tavik
