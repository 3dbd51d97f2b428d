// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/NotificationNames.h"
#include "services/DirectReleaseFeedRequest.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavik {

class NotificationCenter;

// Asks the release feed every ten minutes whether a newer release than the running
// build is offered, and tells the application through "UpdateAvailable" or
// "UpdateUnavailable" after every check. It only looks: it keeps the offered release's
// official download page for the menu and never downloads anything.
//
// Main thread only: the operations, the timer, the fetch's result and every post.
class UpdateChecker {
public:
    static constexpr auto updateAvailableNotification = NotificationName::updateAvailable;
    static constexpr auto updateUnavailableNotification = NotificationName::updateUnavailable;
    static constexpr std::chrono::seconds kCheckInterval{600};

    struct Services {
        NotificationCenter& notifications;
        std::function<std::unique_ptr<ReleaseFeedFetch>()> makeRequest;
        Clock& clock;
        // The feed's host; empty in a build that never checks.
        std::string releaseHost;
        // The running build's version and build number, as the build carries them.
        std::string currentVersion;
        std::string currentBuild;
    };

    static UpdateChecker& shared();

    explicit UpdateChecker(Services services);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Checks at once and then every ten minutes. Called once, during start-up.
    void startPeriodicCheck();
    // One check; does nothing while the previous one is still running.
    void checkDirectForUpdates();

    bool hasUpdateAvailable() const { return hasUpdateAvailable_; }
    const std::optional<std::string>& latestVersion() const { return latestVersion_; }
    // The official download page of the offered release.
    const std::optional<QUrl>& directUpdateURL() const { return directUpdateURL_; }
    bool isChecking() const { return directRequest_ != nullptr; }

private:
    void handleResult(ReleaseFeedFetch::Result result, const std::string& currentVersion,
                      const std::string& currentBuild);
    void clearDirectOffer(bool temporarilyUnavailable);

    Services services_;
    // Context of the hand-over to the main thread: results for a destroyed checker are
    // dropped.
    QObject context_;
    std::unique_ptr<Clock::Timer> updateTimer_;
    bool hasUpdateAvailable_ = false;
    std::optional<std::string> latestVersion_;
    std::unique_ptr<ReleaseFeedFetch> directRequest_;
    std::optional<QUrl> directUpdateURL_;
};

} // namespace tavik
