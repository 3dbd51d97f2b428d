// SPDX-License-Identifier: GPL-3.0-or-later
// The request against a real HTTPS server on a loopback port, with a certificate from an
// authority made for this run that only the request trusts.
#include "services/DirectReleaseFeedRequest.h"

#include "services/DirectReleaseFeed.h"
#include "support/LocalHttpsServer.h"
#include "support/ManualClock.h"
#include "support/TestCertificates.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::LocalHttpsServer;
using test::TestCertificates;
using Failure = ReleaseFeedFetch::Failure;
using TransportError = ReleaseFeedFetch::TransportError;

constexpr auto kHost = "release.tavik.test";
// The network layer's idle time-out, which runs on real time: long where bytes are meant to
// flow, short where a stall is meant to end the fetch.
constexpr auto kIdleTimeout = 10s;
constexpr auto kStallTimeout = 100ms;
// The time-out of the whole transfer, on the test's clock: it ends a fetch only when the
// test moves the clock.
constexpr auto kTransferTimeout = 3000ms;
// How long a fetch may take before the test gives up on it: a failure, never an outcome.
constexpr auto kGiveUp = 20s;
constexpr auto kMax = qsizetype(DirectReleaseFeed::kMaxDocumentBytes);

const QByteArray kDocument = R"({"schema_version": 1, "linux": null})";

const TestCertificates& certificates() {
    static const TestCertificates made(kHost);
    return made;
}

class DirectReleaseFeedRequestTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(certificates().isValid()); }

    DirectReleaseFeedRequest::Options options() const {
        return {DirectReleaseFeed::endpointURL(kHost), kIdleTimeout, kTransferTimeout,
                certificates().clientConfiguration(), server.proxy()};
    }

    // Runs one fetch to its end; fails the test if it does not end by itself.
    ReleaseFeedFetch::Result fetch() { return fetch(options()); }
    ReleaseFeedFetch::Result fetch(const DirectReleaseFeedRequest::Options& options) {
        DirectReleaseFeedRequest request(options, clock);
        std::optional<ReleaseFeedFetch::Result> result;
        int calls = 0;
        request.start([&](ReleaseFeedFetch::Result r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_TRUE(request.isRunning());
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, kGiveUp));
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(request.isRunning());
        return result.value_or(TransportError{});
    }

    test::ManualClock clock;
    LocalHttpsServer server{certificates().serverCertificate, certificates().serverKey};
};

std::string describe(const ReleaseFeedFetch::Result& result) {
    if (const auto* body = std::get_if<QByteArray>(&result))
        return "body of " + std::to_string(body->size()) + " bytes";
    if (const auto* failure = std::get_if<Failure>(&result))
        return "failure " + std::to_string(static_cast<int>(*failure));
    return "transport error " + std::to_string(std::get<TransportError>(result).code) + ": " +
           std::get<TransportError>(result).description.toStdString();
}

TEST_F(DirectReleaseFeedRequestTest, PlainJsonAnswerDeliversTheBody) {
    server.answer = {LocalHttpsServer::jsonHead(kDocument.size()), kDocument};
    const auto result = fetch();
    ASSERT_TRUE(std::holds_alternative<QByteArray>(result)) << describe(result);
    EXPECT_EQ(std::get<QByteArray>(result), kDocument);

    ASSERT_EQ(server.tunnelTargets.size(), 1);
    EXPECT_EQ(server.tunnelTargets[0], "release.tavik.test:443");
    ASSERT_EQ(server.requests.size(), 1);
    const QList<QByteArray> head = server.requests[0].split('\n');
    EXPECT_EQ(head[0].trimmed(), "GET /api/desktop-release.json HTTP/1.1");
    const QByteArray lowered = server.requests[0].toLower();
    EXPECT_TRUE(lowered.contains("\r\naccept: application/json"));
    EXPECT_TRUE(lowered.contains("\r\nhost: release.tavik.test"));
    EXPECT_FALSE(lowered.contains("\r\ncookie:"));
    EXPECT_FALSE(lowered.contains("\r\nauthorization:"));
}

struct AcceptedCase {
    const char* name;
    QByteArray head;
    QByteArray body;
};

class AcceptedAnswerTest : public DirectReleaseFeedRequestTest,
                           public testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedAnswerTest, DeliversTheWholeBody) {
    server.answer = {GetParam().head, GetParam().body};
    const auto result = fetch();
    ASSERT_TRUE(std::holds_alternative<QByteArray>(result)) << describe(result);
    EXPECT_EQ(std::get<QByteArray>(result), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptedAnswerTest,
    testing::Values(AcceptedCase{"mixed_case_type_with_charset",
                                 LocalHttpsServer::jsonHead(kDocument.size(),
                                                            "Application/JSON; charset=utf-8"),
                                 kDocument},
                    AcceptedCase{"exactly_the_limit_announced", LocalHttpsServer::jsonHead(kMax),
                                 QByteArray(kMax, ' ')},
                    AcceptedCase{"exactly_the_limit_unannounced", LocalHttpsServer::jsonHead(),
                                 QByteArray(kMax, ' ')},
                    AcceptedCase{"empty_body", LocalHttpsServer::jsonHead(0), QByteArray()}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
    const char* name;
    LocalHttpsServer::Answer answer;
    ReleaseFeedFetch::Failure expected;
};

class RefusedAnswerTest : public DirectReleaseFeedRequestTest,
                          public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAnswerTest, FailsAndAsksNothingMore) {
    server.answer = GetParam().answer;
    const auto result = fetch();
    ASSERT_TRUE(std::holds_alternative<Failure>(result)) << describe(result);
    EXPECT_EQ(std::get<Failure>(result), GetParam().expected);
    EXPECT_EQ(server.requests.size(), 1) << "a second request was made";
}

const QByteArray kEndless(10 * 1024 * 1024, ' ');

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedAnswerTest,
    testing::Values(
        RefusedCase{"moved_permanently_same_host",
                    {"HTTP/1.1 301 Moved Permanently\r\nLocation: "
                     "https://release.tavik.test/api/other.json\r\nContent-Length: 0",
                     ""},
                    Failure::redirected},
        RefusedCase{"found_other_host",
                    {"HTTP/1.1 302 Found\r\nLocation: https://elsewhere.test/api/"
                     "desktop-release.json\r\nContent-Length: 0",
                     ""},
                    Failure::redirected},
        RefusedCase{"no_content", {"HTTP/1.1 204 No Content", ""}, Failure::invalidResponse},
        RefusedCase{"not_found",
                    {"HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-"
                     "Length: 2",
                     "{}"},
                    Failure::invalidResponse},
        RefusedCase{"redirect_status_without_location",
                    {"HTTP/1.1 302 Found\r\nContent-Length: 0", ""},
                    Failure::invalidResponse},
        RefusedCase{"text_plain",
                    {LocalHttpsServer::jsonHead(kDocument.size(), "text/plain"), kDocument},
                    Failure::invalidResponse},
        RefusedCase{"json_suffix_type",
                    {LocalHttpsServer::jsonHead(kDocument.size(), "application/json5"), kDocument},
                    Failure::invalidResponse},
        RefusedCase{"no_content_type",
                    {LocalHttpsServer::jsonHead(kDocument.size(), ""), kDocument},
                    Failure::invalidResponse},
        RefusedCase{"announced_one_byte_too_many",
                    {LocalHttpsServer::jsonHead(kMax + 1), QByteArray(kMax + 1, ' ')},
                    Failure::invalidResponse},
        RefusedCase{"unannounced_one_byte_too_many",
                    {LocalHttpsServer::jsonHead(), QByteArray(kMax + 1, ' ')},
                    Failure::tooLarge},
        RefusedCase{"unannounced_ten_megabytes",
                    {LocalHttpsServer::jsonHead(), kEndless},
                    Failure::tooLarge}),
    [](const auto& info) { return info.param.name; });

struct BrokenCase {
    const char* name;
    LocalHttpsServer::Answer answer;
};

class BrokenTransferTest : public DirectReleaseFeedRequestTest,
                           public testing::WithParamInterface<BrokenCase> {};

// Each ends in the network layer's error, the stalls on the idle time-out; no body is
// delivered.
TEST_P(BrokenTransferTest, EndsInATransportError) {
    server.answer = GetParam().answer;
    auto stalling = options();
    stalling.idleTimeout = kStallTimeout;
    const auto result = fetch(stalling);
    EXPECT_TRUE(std::holds_alternative<TransportError>(result)) << describe(result);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, BrokenTransferTest,
    testing::Values(
        BrokenCase{"silent_server", {QByteArray(), QByteArray(), 0ms, false}},
        BrokenCase{"stall_after_the_head",
                   {LocalHttpsServer::jsonHead(100), QByteArray(), 0ms, false}},
        BrokenCase{"stall_mid_body", {LocalHttpsServer::jsonHead(100), "{\"a\"", 0ms, false}},
        BrokenCase{"closed_mid_body", {LocalHttpsServer::jsonHead(1000), QByteArray(100, ' ')}}),
    [](const auto& info) { return info.param.name; });

// Never idle, so only the time-out of the whole transfer ends it, at its time.
TEST_F(DirectReleaseFeedRequestTest, TrickleEndsOnTheTransferTimeOut) {
    server.answer = {LocalHttpsServer::jsonHead(), QByteArray(4000, ' '), 5ms, true};
    DirectReleaseFeedRequest request(options(), clock);
    std::optional<ReleaseFeedFetch::Result> result;
    request.start([&](ReleaseFeedFetch::Result r) { result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return server.trickledBytes >= 3; }, kGiveUp));

    clock.advance(kTransferTimeout - 1ms);
    EXPECT_TRUE(request.isRunning());
    EXPECT_FALSE(result);
    clock.advance(1ms);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<TransportError>(*result)) << describe(*result);
    EXPECT_EQ(std::get<TransportError>(*result).code, QNetworkReply::TimeoutError);
    EXPECT_EQ(std::get<TransportError>(*result).description,
              "The transfer took longer than 3000 ms");
    EXPECT_FALSE(request.isRunning());
}

TEST_F(DirectReleaseFeedRequestTest, UntrustedCertificateFailsTheHandshake) {
    const TestCertificates stranger(kHost);
    ASSERT_TRUE(stranger.isValid());
    LocalHttpsServer impostor(stranger.serverCertificate, stranger.serverKey);
    impostor.answer = {LocalHttpsServer::jsonHead(kDocument.size()), kDocument};
    auto opts = options();
    opts.proxy = impostor.proxy();
    const auto result = fetch(opts);
    ASSERT_TRUE(std::holds_alternative<TransportError>(result)) << describe(result);
    EXPECT_EQ(std::get<TransportError>(result).code, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(impostor.requests.isEmpty());
}

TEST_F(DirectReleaseFeedRequestTest, CertificateForAnotherHostFailsTheHandshake) {
    const TestCertificates other("other.tavik.test");
    ASSERT_TRUE(other.isValid());
    LocalHttpsServer wrongHost(other.serverCertificate, other.serverKey);
    auto opts = options();
    opts.tls = other.clientConfiguration(); // trusts the authority, not the name
    opts.proxy = wrongHost.proxy();
    const auto result = fetch(opts);
    ASSERT_TRUE(std::holds_alternative<TransportError>(result)) << describe(result);
    EXPECT_EQ(std::get<TransportError>(result).code, QNetworkReply::SslHandshakeFailedError);
}

TEST_F(DirectReleaseFeedRequestTest, NoServerListeningIsATransportError) {
    const quint16 port = server.serverPort();
    server.close();
    auto opts = options();
    opts.proxy->setPort(port);
    const auto result = fetch(opts);
    EXPECT_TRUE(std::holds_alternative<TransportError>(result)) << describe(result);
}

TEST_F(DirectReleaseFeedRequestTest, StartingARunningRequestAgainChangesNothing) {
    server.answer = {LocalHttpsServer::jsonHead(kDocument.size()), kDocument};
    DirectReleaseFeedRequest request(options(), clock);
    int first = 0;
    int second = 0;
    request.start([&](ReleaseFeedFetch::Result) { ++first; });
    request.start([&](ReleaseFeedFetch::Result) { ++second; });
    ASSERT_TRUE(test::waitUntil([&] { return first == 1; }, kGiveUp));
    request.start([&](ReleaseFeedFetch::Result) { ++second; });
    EXPECT_TRUE(request.isFinished());
    EXPECT_FALSE(request.isRunning());
    EXPECT_EQ(second, 0);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(DirectReleaseFeedRequestTest, DestroyingARunningRequestCancelsItSilently) {
    server.answer = {LocalHttpsServer::jsonHead(100), QByteArray(), 0ms, false};
    int calls = 0;
    {
        DirectReleaseFeedRequest request(options(), clock);
        request.start([&](ReleaseFeedFetch::Result) { ++calls; });
        ASSERT_TRUE(test::waitUntil([&] { return !server.requests.isEmpty(); }, 5s));
    }
    // The cancelled transfer's last events reach the event loop, not the request.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace tavik
