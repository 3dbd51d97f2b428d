// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "platform/RunningApplicationsProvider.h"

#include <QObject>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavik {

// Watches the running applications twice a second while monitoring and reports, through
// modeChanged, whether an application from the watchlist (meeting, music, podcast and
// video players) is running. It only reports; the owner turns the report into a volume.
// Main thread only: the operations, the timer and every modeChanged signal.
class BackgroundModeDetector : public QObject {
    Q_OBJECT

public:
    // The watched bundle identifiers, in their stored order. Linux applications are
    // matched through their mapping to these identifiers.
    static constexpr std::array<std::string_view, 24> kWatchlist = {
        "us.zoom.xos",
        "com.microsoft.teams",
        "com.skype.skype",
        "com.cisco.webexmeetingsapp",
        "com.tinyspeck.slackmacgap",
        "com.tencent.meeting",
        "com.tencent.VooVMeeting",
        "com.bytedance.lark",
        "com.ss.lark",
        "com.spotify.client",
        "com.apple.Music",
        "com.tidal.desktop",
        "com.soundcloud.SoundCloud",
        "com.tencent.QQMusic",
        "com.tencent.qqmusic",
        "com.netease.cloudmusic",
        "com.netease.music",
        "com.apple.podcasts",
        "com.pocketcasts.pocketcasts",
        "com.castrohq.Castro",
        "com.overcast.Overcast",
        "com.netflix.Netflix",
        "com.apple.QuickTimePlayerX",
        "com.vlc",
    };
    static constexpr int kMonitoringIntervalMs = 500;

    static BackgroundModeDetector& shared();

    // The clock runs the scan of the running applications.
    explicit BackgroundModeDetector(std::unique_ptr<RunningApplicationsProvider> provider,
                                    Clock& clock = Clock::system());
    ~BackgroundModeDetector();
    BackgroundModeDetector(const BackgroundModeDetector&) = delete;
    BackgroundModeDetector& operator=(const BackgroundModeDetector&) = delete;

    // Bundle identifiers that activate background mode; compared exactly.
    std::unordered_set<std::string> backgroundModeApps;
    // The repeating check timer while monitoring.
    std::unique_ptr<Clock::Timer> monitoringTimer;
    // The last reported state.
    bool isBackgroundModeActive = false;
    // Starts, or restarts, monitoring and reports the initial state.
    void startMonitoring();
    // Stops monitoring and reports normal mode. Safe to call when not monitoring.
    void stopMonitoring();
    // One check of the running applications.
    void checkRunningApps();

signals:
    // True when background mode starts, false when it ends or is forced off.
    void modeChanged(bool active);

private:
    void report(bool active);

    std::unique_ptr<RunningApplicationsProvider> provider_;
    Clock& clock_;
};

} // namespace tavik
