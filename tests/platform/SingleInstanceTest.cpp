// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gmock/gmock.h>
#include <thread>

namespace tavik {
namespace {

// The requester blocks while waiting for the reply, so it talks from another thread
// while the primary's event loop serves it here.
template <typename Client> auto fromAnotherThread(Client client) {
    decltype(client()) result;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        result = client();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread.join();
    QCoreApplication::processEvents();
    return result;
}

std::optional<qint64> requestFromAnotherThread(const QString& dir, const QString& name,
                                               InstanceRequest request) {
    return fromAnotherThread([&] { return SingleInstance(dir, name).sendRequest(request, 5000); });
}

std::optional<qint64> reopenFromAnotherThread(const QString& dir, const QString& name) {
    return requestFromAnotherThread(dir, name, InstanceRequest::reopen);
}

TEST(SingleInstanceTest, SecondInstanceReachesThePrimaryAndAsksForAReopen) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-1");
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    primary.onRequest = [&received](InstanceRequest request) { received.push_back(request); };

    SingleInstance secondary(dir.path(), "app-1");
    EXPECT_FALSE(secondary.tryBecomePrimary());

    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-1"), QCoreApplication::applicationPid());
    EXPECT_THAT(received, testing::ElementsAre(InstanceRequest::reopen));
}

TEST(SingleInstanceTest, EachKnownRequestArrivesAsItself) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-5");
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    primary.onRequest = [&received](InstanceRequest request) { received.push_back(request); };

    const std::vector<InstanceRequest> sent = {InstanceRequest::toggle, InstanceRequest::settings,
                                               InstanceRequest::quit, InstanceRequest::reopen};
    for (const auto request : sent)
        EXPECT_TRUE(requestFromAnotherThread(dir.path(), "app-5", request));
    EXPECT_EQ(received, sent);
}

// Only a whole known line counts: a prefix, a longer line or a second line on the same
// connection is not carried out.
TEST(SingleInstanceTest, AnythingButOneKnownLineIsIgnored) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-6");
    ASSERT_TRUE(primary.tryBecomePrimary());
    int requests = 0;
    primary.onRequest = [&requests](InstanceRequest) { ++requests; };

    const QString path = dir.filePath("app-6.socket");
    for (const QByteArray& payload :
         {QByteArray("quitnow\n"), QByteArray("tog\n"), QByteArray("QUIT\n"), QByteArray("\n"),
          QByteArray("bogus\nquit\n")}) {
        SCOPED_TRACE(payload.toStdString());
        const QByteArray reply = fromAnotherThread([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (!socket.waitForConnected(5000))
                return QByteArray();
            socket.write(payload);
            socket.waitForBytesWritten(5000);
            while (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(5000);
            return socket.readAll();
        });
        EXPECT_EQ(reply, QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    }
    EXPECT_EQ(requests, 0);
}

TEST(SingleInstanceTest, StaleSocketFromACrashedInstanceIsReplaced) {
    QTemporaryDir dir;
    QFile leftover(dir.filePath("app-2.socket"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance primary(dir.path(), "app-2");
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-2"), QCoreApplication::applicationPid());
}

TEST(SingleInstanceTest, NoPrimaryMeansNoReply) {
    QTemporaryDir dir;
    SingleInstance lone(dir.path(), "app-3");
    EXPECT_EQ(lone.requestReopen(200), std::nullopt);
}

TEST(SingleInstanceTest, ReleasingThePrimaryLetsANewOneStart) {
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path(), "app-4");
        ASSERT_TRUE(first.tryBecomePrimary());
    }
    SingleInstance next(dir.path(), "app-4");
    EXPECT_TRUE(next.tryBecomePrimary());
}

} // namespace
} // namespace tavik
