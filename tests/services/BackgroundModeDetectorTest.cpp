// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/BackgroundModeDetector.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <map>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

class FakeApplications : public RunningApplicationsProvider {
public:
    const std::vector<RunningApplication>& runningApplications() override {
        ++scans;
        return applications;
    }
    std::optional<std::string> localizedName(const RunningApplication& application) override {
        const auto found = names.find(application.identity);
        if (found == names.end())
            return std::nullopt;
        return found->second;
    }

    void add(const std::string& identity, std::optional<std::string> bundleIdentifier,
             std::optional<std::string> name = std::nullopt) {
        applications.push_back({nextPid++, identity, std::move(bundleIdentifier)});
        if (name)
            names[identity] = *name;
    }
    void remove(const std::string& identity) {
        std::erase_if(applications, [&](const auto& app) { return app.identity == identity; });
    }

    std::vector<RunningApplication> applications;
    std::map<std::string, std::string> names;
    int scans = 0;
    int nextPid = 100;
};

class BackgroundModeDetectorTest : public testing::Test {
protected:
    BackgroundModeDetectorTest() : detector(std::unique_ptr<FakeApplications>(fake), clock) {
        fake->add("bash", std::nullopt);
        fake->add("firefox", std::nullopt, "Firefox");
        QObject::connect(&detector, &BackgroundModeDetector::modeChanged,
                         [this](bool active) { reports.push_back(active); });
    }

    FakeApplications* fake = new FakeApplications;
    test::ManualClock clock;
    BackgroundModeDetector detector;
    std::vector<bool> reports;
    LogCapture log;
};

TEST_F(BackgroundModeDetectorTest, WatchesTheTwentyFourIdentifiersExactly) {
    EXPECT_EQ(detector.backgroundModeApps.size(), 24u);
    EXPECT_TRUE(detector.backgroundModeApps.contains("com.tencent.QQMusic"));
    EXPECT_TRUE(detector.backgroundModeApps.contains("com.tencent.qqmusic"));
    EXPECT_TRUE(detector.backgroundModeApps.contains("us.zoom.xos"));
    EXPECT_TRUE(detector.backgroundModeApps.contains("com.vlc"));
    EXPECT_FALSE(detector.backgroundModeApps.contains("com.apple.music"));
    EXPECT_FALSE(detector.isBackgroundModeActive);
    EXPECT_EQ(detector.monitoringTimer, nullptr);
}

TEST_F(BackgroundModeDetectorTest, StartingWithNothingWatchedReportsNormalTwice) {
    detector.startMonitoring();

    EXPECT_THAT(reports, ElementsAre(false, false));
    EXPECT_FALSE(detector.isBackgroundModeActive);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔍 Background mode monitoring stopped - ensured normal volume",
                            "🔍 Starting background mode monitoring...",
                            "   Monitoring interval: 0.5 seconds", "   Total apps in watchlist: 24",
                            "🔍 Background mode check: No background sound apps detected",
                            "   Total running apps checked: 2",
                            "✅ No background apps detected - ensuring normal volume",
                            "✅ Background mode monitoring started and running"));
    ASSERT_NE(detector.monitoringTimer, nullptr);
    EXPECT_EQ(clock.activeTimerCount(), 1u);
    detector.stopMonitoring();
}

TEST_F(BackgroundModeDetectorTest, StartingWithAWatchedAppRunningReportsActive) {
    fake->add("com.spotify.Client", "com.spotify.client", "Spotify");
    detector.startMonitoring();

    EXPECT_THAT(reports, ElementsAre(false, true));
    EXPECT_TRUE(detector.isBackgroundModeActive);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔍 Background mode monitoring stopped - ensured normal volume",
                            "🔍 Starting background mode monitoring...",
                            "   Monitoring interval: 0.5 seconds", "   Total apps in watchlist: 24",
                            "🔍 Background mode check: Found 1 background sound app(s) running:",
                            "   1. Spotify (Bundle ID: com.spotify.client)",
                            "🔇 Background mode ACTIVATED - volume will be reduced to 5%",
                            "   Reason: 1 background sound app(s) detected",
                            "⚠️ Background apps detected - volume reduced to 5%",
                            "✅ Background mode monitoring started and running"));
    detector.stopMonitoring();
}

TEST_F(BackgroundModeDetectorTest, ReportsOnlyChangesAndListsEveryMatchInOrder) {
    detector.checkRunningApps();
    EXPECT_THAT(reports, IsEmpty());

    fake->add("vlc", "com.vlc", "VLC media player");
    fake->add("zoom", "us.zoom.xos"); // no desktop entry: shown by its bundle identifier
    log.clear();
    detector.checkRunningApps();
    detector.checkRunningApps();
    EXPECT_THAT(reports, ElementsAre(true));
    EXPECT_THAT(log.lines(),
                ElementsAre("🔍 Background mode check: Found 2 background sound app(s) running:",
                            "   1. VLC media player (Bundle ID: com.vlc)",
                            "   2. us.zoom.xos (Bundle ID: us.zoom.xos)",
                            "🔇 Background mode ACTIVATED - volume will be reduced to 5%",
                            "   Reason: 2 background sound app(s) detected",
                            "🔍 Background mode check: Found 2 background sound app(s) running:",
                            "   1. VLC media player (Bundle ID: com.vlc)",
                            "   2. us.zoom.xos (Bundle ID: us.zoom.xos)"));

    fake->remove("vlc");
    detector.checkRunningApps();
    EXPECT_THAT(reports, ElementsAre(true));

    fake->remove("zoom");
    log.clear();
    detector.checkRunningApps();
    EXPECT_THAT(reports, ElementsAre(true, false));
    EXPECT_FALSE(detector.isBackgroundModeActive);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔍 Background mode check: No background sound apps detected",
                            "   Total running apps checked: 2",
                            "🔊 Background mode DEACTIVATED - volume restored to normal",
                            "   Reason: No background sound apps running"));
}

TEST_F(BackgroundModeDetectorTest, MatchesBundleIdentifiersExactly) {
    fake->add("spotify-wrong-case", "com.spotify.Client");
    fake->add("music-wrong-case", "com.apple.music");
    fake->add("spotify-without-bundle", std::nullopt);
    fake->add("com.spotify.client", std::nullopt); // the identity alone does not count
    detector.checkRunningApps();

    EXPECT_THAT(reports, IsEmpty());
    EXPECT_TRUE(log.contains("   Total running apps checked: 6"));
}

TEST_F(BackgroundModeDetectorTest, StoppingReportsNormalAndSaysWhichStateItLeft) {
    fake->add("spotify", "com.spotify.client", "Spotify");
    detector.startMonitoring();
    reports.clear();
    log.clear();

    detector.stopMonitoring();
    EXPECT_THAT(reports, ElementsAre(false));
    EXPECT_FALSE(detector.isBackgroundModeActive);
    EXPECT_EQ(detector.monitoringTimer, nullptr);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 Background mode monitoring stopped - reset to normal mode"));

    detector.stopMonitoring();
    EXPECT_THAT(reports, ElementsAre(false, false));
    EXPECT_EQ(detector.monitoringTimer, nullptr);
    EXPECT_THAT(log.lines(),
                ElementsAre("🔊 Background mode monitoring stopped - reset to normal mode",
                            "🔍 Background mode monitoring stopped - ensured normal volume"));
}

TEST_F(BackgroundModeDetectorTest, RestartingLeavesExactlyOneTimerRunning) {
    detector.startMonitoring();
    clock.advance(250ms);
    detector.startMonitoring();
    EXPECT_EQ(clock.activeTimerCount(), 1u);

    // The restart began a new schedule: checks at 500 ms and 1000 ms after it.
    const int scansBefore = fake->scans;
    clock.advance(499ms);
    EXPECT_EQ(fake->scans, scansBefore);
    clock.advance(501ms);
    EXPECT_EQ(fake->scans - scansBefore, 2);
    detector.stopMonitoring();
    EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST_F(BackgroundModeDetectorTest, TheTimerNoticesAnAppStartingAndQuitting) {
    detector.startMonitoring();
    reports.clear();

    fake->add("spotify", "com.spotify.client", "Spotify");
    clock.advance(500ms);
    EXPECT_THAT(reports, ElementsAre(true));
    // Later checks while it keeps running report nothing more.
    const int scans = fake->scans;
    clock.advance(1s);
    EXPECT_EQ(fake->scans, scans + 2);
    EXPECT_THAT(reports, ElementsAre(true));

    fake->remove("spotify");
    clock.advance(500ms);
    EXPECT_THAT(reports, ElementsAre(true, false));
    detector.stopMonitoring();
}

TEST_F(BackgroundModeDetectorTest, ACallbackMayStopMonitoringFromATimerTick) {
    detector.startMonitoring();
    QObject::disconnect(&detector, &BackgroundModeDetector::modeChanged, nullptr, nullptr);
    QObject::connect(&detector, &BackgroundModeDetector::modeChanged, [this](bool active) {
        reports.push_back(active);
        if (active)
            detector.stopMonitoring();
    });
    reports.clear();

    fake->add("vlc", "com.vlc");
    clock.advance(500ms);
    EXPECT_THAT(reports, ElementsAre(true, false));
    EXPECT_EQ(detector.monitoringTimer, nullptr);
    const int scans = fake->scans;
    clock.advance(1s);
    EXPECT_EQ(fake->scans, scans);
}

TEST_F(BackgroundModeDetectorTest, WorksWithoutACallback) {
    QObject::disconnect(&detector, &BackgroundModeDetector::modeChanged, nullptr, nullptr);
    fake->add("vlc", "com.vlc");
    detector.startMonitoring();
    EXPECT_TRUE(detector.isBackgroundModeActive);
    detector.stopMonitoring();
    EXPECT_FALSE(detector.isBackgroundModeActive);
}

} // namespace
} // namespace tavik
