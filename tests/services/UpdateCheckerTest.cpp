// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/UpdateChecker.h"

#include "platform/NotificationCenter.h"
#include "support/FakeFeedFetches.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Failure = ReleaseFeedFetch::Failure;
using nlohmann::json;
using test::FakeFetches;
using test::ManualClock;

constexpr const char* kHost = "release.tavik.test";

QByteArray feed(json announced) {
    return QByteArray::fromStdString(
        json{{"schema_version", 1}, {"linux", std::move(announced)}}.dump());
}
QByteArray release(const char* version, int build) {
    return feed({{"version", version},
                 {"build", build},
                 {"download_url", "https://release.tavik.test/download/tavik.deb"},
                 {"page_url", "https://release.tavik.test/en/download/"}});
}

class UpdateCheckerTest : public testing::Test {
protected:
    UpdateCheckerTest() {
        notifications.addObserver(UpdateChecker::updateAvailableNotification,
                                  [this](const UpdateAvailable& update) {
                                      posts.push_back("available " + update.version + " (" +
                                                      std::to_string(update.build) + ")");
                                  });
        notifications.addObserver(
            UpdateChecker::updateUnavailableNotification, [this](const UpdateUnavailable& result) {
                posts.push_back(result.temporarilyUnavailable ? "unavailable temporarily"
                                                              : "unavailable up to date");
            });
    }

    UpdateChecker::Services services(std::string host = kHost) {
        return {notifications, fetches.factory(), clock, std::move(host), "1.2.0", "7"};
    }

    // The last post as one text: "available 1.3.0 (9)" or "unavailable temporarily".
    std::string lastPost() const { return posts.empty() ? "nothing" : posts.back(); }

    NotificationCenter notifications;
    // Each post as lastPost() tells it.
    std::vector<std::string> posts;
    ManualClock clock;
    FakeFetches fetches;
    test::LogCapture log;
    UpdateChecker checker{services()};
};

TEST_F(UpdateCheckerTest, ChecksAtOnceAndEveryTenMinutes) {
    checker.startPeriodicCheck();
    EXPECT_EQ(fetches.started, 1);
    EXPECT_TRUE(checker.isChecking());
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("✅ Update checker started - will check every 10 minutes"));
    fetches.complete(release("1.2.0", 7));
    EXPECT_FALSE(checker.isChecking());

    clock.advance(599s);
    EXPECT_EQ(fetches.started, 1);
    clock.advance(1s);
    EXPECT_EQ(fetches.started, 2);
    fetches.complete(release("1.2.0", 7));
    clock.advance(600s);
    EXPECT_EQ(fetches.started, 3);
}

TEST_F(UpdateCheckerTest, ACheckInFlightSwallowsFurtherOnes) {
    checker.startPeriodicCheck();
    clock.advance(1200s); // two firings while the first fetch still runs
    checker.checkDirectForUpdates();
    EXPECT_EQ(fetches.started, 1);
    EXPECT_TRUE(posts.empty());
    fetches.complete(release("1.3.0", 1));
    EXPECT_EQ(posts.size(), 1u);
    checker.checkDirectForUpdates();
    EXPECT_EQ(fetches.started, 2);
}

struct OutcomeCase {
    const char* name;
    ReleaseFeedFetch::Result result;
    std::string expected;
};

class CheckOutcomeTest : public UpdateCheckerTest,
                         public testing::WithParamInterface<OutcomeCase> {};

// Running build 1.2.0 (7) throughout.
TEST_P(CheckOutcomeTest, PostsTheStateAfterTheCheck) {
    checker.checkDirectForUpdates();
    fetches.complete(GetParam().result);
    EXPECT_EQ(lastPost(), GetParam().expected);
    EXPECT_EQ(posts.size(), 1u);
    const bool offered = GetParam().expected.starts_with("available");
    EXPECT_EQ(checker.hasUpdateAvailable(), offered);
    EXPECT_EQ(checker.latestVersion().has_value(), offered);
    EXPECT_EQ(checker.directUpdateURL().has_value(), offered);
}

INSTANTIATE_TEST_SUITE_P(
    Results, CheckOutcomeTest,
    testing::Values(
        OutcomeCase{"newer_version", release("1.3.0", 1), "available 1.3.0 (1)"},
        OutcomeCase{"same_version_newer_build", release("1.2.0", 8), "available 1.2.0 (8)"},
        OutcomeCase{"same_release", release("1.2.0", 7), "unavailable up to date"},
        OutcomeCase{"older_version", release("1.1.9", 99), "unavailable up to date"},
        OutcomeCase{"no_release_announced", feed(nullptr), "unavailable temporarily"},
        OutcomeCase{"invalid_document", release("1.3", 1), "unavailable temporarily"},
        OutcomeCase{"not_json", QByteArray("<html>"), "unavailable temporarily"},
        OutcomeCase{"redirected", Failure::redirected, "unavailable temporarily"},
        OutcomeCase{"too_large", Failure::tooLarge, "unavailable temporarily"},
        OutcomeCase{"network_error",
                    ReleaseFeedFetch::TransportError{QNetworkReply::HostNotFoundError, "dns"},
                    "unavailable temporarily"}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateCheckerTest, OfferKeepsTheDownloadPageNotTheFile) {
    checker.checkDirectForUpdates();
    fetches.complete(release("2.0.0", 3));
    ASSERT_TRUE(checker.directUpdateURL());
    EXPECT_EQ(checker.directUpdateURL()->toString(), "https://release.tavik.test/en/download/");
    EXPECT_EQ(checker.latestVersion(), "2.0.0");
}

TEST_F(UpdateCheckerTest, OfferIsRepeatedAtEveryCheckAndWithdrawnByAFailure) {
    checker.startPeriodicCheck();
    fetches.complete(release("1.3.0", 1));
    clock.advance(600s);
    fetches.complete(release("1.4.0", 2));
    EXPECT_EQ(lastPost(), "available 1.4.0 (2)");
    EXPECT_EQ(checker.latestVersion(), "1.4.0");
    clock.advance(600s);
    fetches.complete(ReleaseFeedFetch::TransportError{QNetworkReply::TimeoutError, "late"});
    EXPECT_EQ(lastPost(), "unavailable temporarily");
    EXPECT_FALSE(checker.hasUpdateAvailable());
    EXPECT_FALSE(checker.latestVersion());
    EXPECT_FALSE(checker.directUpdateURL());
    clock.advance(600s);
    fetches.complete(feed(nullptr));
    EXPECT_EQ(posts.size(), 4u);
}

TEST_F(UpdateCheckerTest, MalformedRunningBuildNeverSeesAnUpdate) {
    for (const auto& [version, build] : {std::pair{"1.2", "7"}, {"1.2.0", ""}, {"1.2.0", "07"}}) {
        auto s = services();
        s.currentVersion = version;
        s.currentBuild = build;
        UpdateChecker malformed(s);
        malformed.checkDirectForUpdates();
        fetches.complete(release("9.0.0", 1));
        EXPECT_EQ(lastPost(), "unavailable up to date") << version << " (" << build << ")";
    }
}

TEST_F(UpdateCheckerTest, ABuildWithoutAHostNeverChecks) {
    UpdateChecker offline(services(""));
    offline.startPeriodicCheck();
    offline.checkDirectForUpdates();
    EXPECT_EQ(fetches.started, 0);
    EXPECT_EQ(clock.activeTimerCount(), 0u);
    EXPECT_THAT(log.lines(), testing::ElementsAre(
                                 "⚠️ Update checker off: this build names no release host"));
}

TEST_F(UpdateCheckerTest, AResultForADestroyedCheckerIsDropped) {
    {
        UpdateChecker shortLived(services());
        shortLived.checkDirectForUpdates();
        auto completion = std::move(fetches.pending);
        fetches.pending = nullptr;
        completion(release("9.0.0", 1));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(posts.empty());
}

} // namespace
} // namespace tavik
