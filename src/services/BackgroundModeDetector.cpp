// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/BackgroundModeDetector.h"

#include "platform/Log.h"
#include "platform/ProcRunningApplications.h"

#include <utility>
#include <vector>

namespace tavik {

BackgroundModeDetector& BackgroundModeDetector::shared() {
    static BackgroundModeDetector detector(std::make_unique<ProcRunningApplications>());
    return detector;
}

BackgroundModeDetector::BackgroundModeDetector(
    std::unique_ptr<RunningApplicationsProvider> provider, Clock& clock)
    : provider_(std::move(provider)), clock_(clock) {
    for (const auto identifier : kWatchlist)
        backgroundModeApps.emplace(identifier);
}

BackgroundModeDetector::~BackgroundModeDetector() = default;

void BackgroundModeDetector::startMonitoring() {
    stopMonitoring();
    isBackgroundModeActive = false;
    logLine("🔍 Starting background mode monitoring...");
    logLine("   Monitoring interval: 0.5 seconds");
    logLine("   Total apps in watchlist: " + std::to_string(backgroundModeApps.size()));

    checkRunningApps();
    if (isBackgroundModeActive) {
        logLine("⚠️ Background apps detected - volume reduced to 5%");
    } else {
        logLine("✅ No background apps detected - ensuring normal volume");
        report(false);
    }

    // The timer lives inside the detector, so its action cannot outlive it.
    monitoringTimer = clock_.repeating(std::chrono::milliseconds(kMonitoringIntervalMs),
                                       [this] { checkRunningApps(); });
    logLine("✅ Background mode monitoring started and running");
}

void BackgroundModeDetector::stopMonitoring() {
    // May run inside the timer's own tick: a callback that stops monitoring.
    monitoringTimer.reset();
    const char* message = "🔍 Background mode monitoring stopped - ensured normal volume";
    if (isBackgroundModeActive) {
        isBackgroundModeActive = false;
        message = "🔊 Background mode monitoring stopped - reset to normal mode";
    }
    report(false);
    logLine(message);
}

void BackgroundModeDetector::checkRunningApps() {
    const auto& applications = provider_->runningApplications();

    // (display name, bundle identifier) of each watched application, in list order.
    std::vector<std::pair<std::string, std::string>> matches;
    for (const auto& application : applications) {
        if (!application.bundleIdentifier ||
            !backgroundModeApps.contains(*application.bundleIdentifier))
            continue;
        const auto name = provider_->localizedName(application);
        matches.emplace_back(name && !name->empty() ? *name : *application.bundleIdentifier,
                             *application.bundleIdentifier);
    }

    if (matches.empty()) {
        logLine("🔍 Background mode check: No background sound apps detected");
        logLine("   Total running apps checked: " + std::to_string(applications.size()));
    } else {
        logLine("🔍 Background mode check: Found " + std::to_string(matches.size()) +
                " background sound app(s) running:");
        for (std::size_t i = 0; i < matches.size(); ++i)
            logLine("   " + std::to_string(i + 1) + ". " + logText(matches[i].first) +
                    " (Bundle ID: " + matches[i].second + ")");
    }

    const bool active = !matches.empty();
    if (active == isBackgroundModeActive)
        return;
    isBackgroundModeActive = active;
    if (active) {
        logLine("🔇 Background mode ACTIVATED - volume will be reduced to 5%");
        logLine("   Reason: " + std::to_string(matches.size()) +
                " background sound app(s) detected");
    } else {
        logLine("🔊 Background mode DEACTIVATED - volume restored to normal");
        logLine("   Reason: No background sound apps running");
    }
    report(active);
}

void BackgroundModeDetector::report(bool active) {
    emit modeChanged(active);
}

} // namespace tavik
