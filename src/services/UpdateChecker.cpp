// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/UpdateChecker.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "services/DirectReleaseFeed.h"
#include "services/ReleaseFeedHelperRequest.h"

namespace tavik {

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker checker(Services{
        NotificationCenter::shared(), [] { return std::make_unique<ReleaseFeedHelperRequest>(); },
        Clock::system(), std::string(DirectReleaseFeed::releaseHost()), build::kVersion,
        build::kBuildNumber});
    return checker;
}

UpdateChecker::UpdateChecker(Services services) : services_(std::move(services)) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::startPeriodicCheck() {
    if (services_.releaseHost.empty()) {
        logLine("⚠️ Update checker off: this build names no release host");
        return;
    }
    checkDirectForUpdates();
    updateTimer_ = services_.clock.repeating(kCheckInterval, [this] { checkDirectForUpdates(); });
    logLine("✅ Update checker started - will check every 10 minutes");
}

void UpdateChecker::checkDirectForUpdates() {
    if (directRequest_ || services_.releaseHost.empty())
        return;
    std::string version = services_.currentVersion;
    std::string build = services_.currentBuild;
    directRequest_ = services_.makeRequest();
    directRequest_->start([this, version, build](ReleaseFeedFetch::Result result) {
        MainQueue::async(&context_, [this, result = std::move(result), version, build] {
            handleResult(result, version, build);
        });
    });
}

void UpdateChecker::handleResult(ReleaseFeedFetch::Result result, const std::string& currentVersion,
                                 const std::string& currentBuild) {
    directRequest_.reset();
    const auto* body = std::get_if<QByteArray>(&result);
    if (!body) {
        clearDirectOffer(true);
        return;
    }
    std::optional<Manifest> manifest;
    try {
        manifest = DirectReleaseFeed::parse(std::string_view(body->constData(), body->size()),
                                            services_.releaseHost);
    } catch (const std::exception&) {
        // Every refusal of the document means the same here: nothing to offer for now.
    }
    if (!manifest) {
        clearDirectOffer(true);
        return;
    }
    if (!manifest->isNewer(currentVersion, currentBuild)) {
        clearDirectOffer(false);
        return;
    }
    hasUpdateAvailable_ = true;
    latestVersion_ = manifest->version;
    directUpdateURL_ = manifest->pageURL;
    services_.notifications.post(updateAvailableNotification, {manifest->version, manifest->build});
}

void UpdateChecker::clearDirectOffer(bool temporarilyUnavailable) {
    hasUpdateAvailable_ = false;
    latestVersion_.reset();
    directUpdateURL_.reset();
    services_.notifications.post(updateUnavailableNotification, {temporarilyUnavailable});
}

} // namespace tavik
