// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/ReleaseFeedHelperRequest.h"

#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using Result = ReleaseFeedFetch::Result;
using Failure = ReleaseFeedFetch::Failure;
using TransportError = ReleaseFeedFetch::TransportError;

std::string describe(const Result& result) {
    if (const auto* body = std::get_if<QByteArray>(&result))
        return "body " + body->toStdString();
    if (const auto* failure = std::get_if<Failure>(&result))
        return "refused " + std::to_string(static_cast<int>(*failure));
    const auto& error = std::get<TransportError>(result);
    return "transport " + std::to_string(error.code) + " " + error.description.toStdString();
}

// Every result the helper can have comes back as it was, whatever bytes the body holds.
TEST(ReleaseFeedHelperRequestTest, EveryResultSurvivesTheHelpersAnswer) {
    const std::vector<Result> results = {
        QByteArray(R"({"schema_version": 1})"),
        QByteArray(),
        QByteArray("line one\nline two\0\xff", 19),
        Failure::invalidResponse,
        Failure::tooLarge,
        Failure::redirected,
        TransportError{QNetworkReply::HostNotFoundError, "Host release.tavik.test not found"},
        TransportError{QNetworkReply::SslHandshakeFailedError, "Zertifikat ungültig\nzweite"},
    };
    for (const auto& result : results) {
        const auto decoded =
            ReleaseFeedHelperRequest::decode(ReleaseFeedHelperRequest::encode(result));
        ASSERT_TRUE(decoded) << describe(result);
        EXPECT_EQ(describe(*decoded), describe(result));
    }
}

TEST(ReleaseFeedHelperRequestTest, AnythingElseIsNoAnswer) {
    for (const char* answer : {"", "body", "{\"schema_version\": 1}", "refused\n",
                               "refused too-large\nmore", "refused later\n", "transport\n",
                               "transport x\nwhat", "transport -1\nwhat", "Body\n{}"}) {
        EXPECT_FALSE(ReleaseFeedHelperRequest::decode(answer)) << answer;
    }
}

// Runs stand-ins for the helper: small shell scripts.
class ReleaseFeedHelperProcessTest : public testing::Test {
protected:
    QString helper(const std::string& script) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / "helper";
        test::writeFile(path, "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return QString::fromStdString(path.string());
    }
    std::filesystem::path pidFile() const {
        return std::filesystem::path(dir.path().toStdString()) / "pid";
    }
    // The helper's process id, once it has written it.
    pid_t helperPid() {
        EXPECT_TRUE(test::waitUntil([&] { return test::readFile(pidFile()).ends_with("\n"); }));
        return std::stoi(test::readFile(pidFile()));
    }
    static bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    void start(ReleaseFeedHelperRequest& request) {
        request.start([this](Result r) {
            ++calls;
            result = std::move(r);
        });
    }
    bool waitForResult() {
        return test::waitUntil([&] { return result.has_value(); }, 20s);
    }

    QTemporaryDir dir;
    test::ManualClock clock;
    test::LogCapture log;
    std::optional<Result> result;
    int calls = 0;
};

TEST_F(ReleaseFeedHelperProcessTest, TheHelpersAnswerIsTheResultAndItsLogIsRelayed) {
    ReleaseFeedHelperRequest request(
        helper(R"(echo "⚠️ from the helper" >&2; printf 'body\n{"a": 1}')"), clock);
    start(request);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(describe(*result), R"(body {"a": 1})");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.count("⚠️ from the helper"), 1);
}

// A helper that fails or misbehaves is a transport error and a log line; the request
// never waits longer than its time-out.
TEST_F(ReleaseFeedHelperProcessTest, AHelperWithoutAGoodAnswerIsATransportError) {
    struct Case {
        const char* script;
        const char* logged;
    };
    for (const Case& c : {
             Case{"printf 'body\\n{}'; exit 3", "gave no answer (exit status 3)"},
             Case{"printf 'hello'", "gave no answer (exit status 0)"},
             Case{"kill -9 $$", "ended without an answer"},
             Case{"exec yes", "wrote more than 66560 bytes"},
         }) {
        SCOPED_TRACE(c.script);
        result.reset();
        calls = 0;
        log.clear();
        ReleaseFeedHelperRequest request(helper(c.script), clock);
        start(request);
        ASSERT_TRUE(waitForResult());
        ASSERT_TRUE(std::holds_alternative<TransportError>(*result)) << describe(*result);
        EXPECT_EQ(std::get<TransportError>(*result).code, QNetworkReply::UnknownNetworkError);
        EXPECT_EQ(log.count(std::string("⚠️ Release feed helper: ") + c.logged), 1)
            << testing::PrintToString(log.lines());
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(ReleaseFeedHelperProcessTest, AHelperThatHangsIsEndedAtTheTimeOut) {
    ReleaseFeedHelperRequest request(
        helper("echo $$ > \"" + pidFile().string() + "\"; exec sleep 600"), clock, 30s);
    start(request);
    const pid_t pid = helperPid();
    clock.advance(30s - 1ms);
    EXPECT_FALSE(result);
    clock.advance(1ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<TransportError>(*result).code, QNetworkReply::TimeoutError);
    EXPECT_EQ(std::get<TransportError>(*result).description,
              "The release feed helper did not answer within 30000 ms");
    EXPECT_TRUE(test::waitUntil([&] { return isGone(pid); }));
    EXPECT_EQ(calls, 1);
}

TEST_F(ReleaseFeedHelperProcessTest, DestroyingARunningRequestEndsTheHelperSilently) {
    const pid_t pid = [&] {
        ReleaseFeedHelperRequest request(
            helper("echo $$ > \"" + pidFile().string() + "\"; exec sleep 600"), clock);
        start(request);
        return helperPid();
    }();
    EXPECT_TRUE(isGone(pid));
    clock.advance(1h);
    EXPECT_FALSE(result);
}

TEST_F(ReleaseFeedHelperProcessTest, AMissingHelperAnswersAfterTheCallersOwnWork) {
    for (const QString& path : {QString("/nonexistent/tavik-release-feed"),
                                QString("relative/tavik-release-feed"), dir.path()}) {
        result.reset();
        ReleaseFeedHelperRequest request(path, clock);
        start(request);
        EXPECT_FALSE(result); // not from inside start()
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(std::get<TransportError>(*result).code, QNetworkReply::UnknownNetworkError);
        EXPECT_TRUE(log.contains("⚠️ Release feed helper: is missing: " + path.toStdString()));
    }
}

} // namespace
} // namespace tavik
