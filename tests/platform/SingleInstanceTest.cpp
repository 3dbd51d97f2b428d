// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gmock/gmock.h>
#include <thread>

namespace tavik {
namespace {

// The requester blocks while waiting for the reply, so it talks from another thread
// while the primary's event loop serves it here.
std::optional<qint64> reopenFromAnotherThread(const QString& dir, const QString& name) {
    std::optional<qint64> pid;
    std::atomic<bool> done = false;
    std::thread client([&] {
        SingleInstance other(dir, name);
        pid = other.requestReopen(5000);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    QCoreApplication::processEvents();
    return pid;
}

TEST(SingleInstanceTest, SecondInstanceReachesThePrimaryAndAsksForAReopen) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-1");
    ASSERT_TRUE(primary.tryBecomePrimary());
    int reopens = 0;
    primary.onReopenRequested = [&reopens] { ++reopens; };

    SingleInstance secondary(dir.path(), "app-1");
    EXPECT_FALSE(secondary.tryBecomePrimary());

    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-1"), QCoreApplication::applicationPid());
    EXPECT_EQ(reopens, 1);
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
