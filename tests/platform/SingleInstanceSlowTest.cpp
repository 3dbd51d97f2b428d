// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance under a flood of clients, each on a thread of its own.
#include "platform/SingleInstance.h"
#include "support/BesideEventLoop.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gmock/gmock.h>
#include <thread>
#include <vector>

namespace tavik {
namespace {

using test::besideEventLoop;

// Many clients at once: every request is answered, at once and before it is carried out;
// those taken are carried out once each, the rest are refused for load and never carried
// out. Nobody is told that no instance runs.
TEST(SingleInstanceTest, ManyClientsAtOnceAreEachTakenOrRefusedForLoad) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-10");
    ASSERT_TRUE(primary.tryBecomePrimary());
    int carriedOut = 0;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&carriedOut](InstanceRequest request) {
                         EXPECT_EQ(request, InstanceRequest::toggle);
                         ++carriedOut;
                         // The work of a toggle, slow enough that requests pile up.
                         QThread::msleep(20);
                     });

    constexpr int kClients = 120;
    std::atomic<int> accepted = 0;
    std::atomic<int> refused = 0;
    std::atomic<int> unanswered = 0;
    besideEventLoop([&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&] {
                const auto reply =
                    SingleInstance(dir.path(), "app-10").sendRequest(InstanceRequest::toggle);
                switch (reply.status) {
                case InstanceReply::Status::accepted:
                    EXPECT_EQ(reply.pid, QCoreApplication::applicationPid());
                    ++accepted;
                    break;
                case InstanceReply::Status::refusedForLoad:
                    ++refused;
                    break;
                case InstanceReply::Status::unanswered:
                    ++unanswered;
                    break;
                }
            });
        for (auto& client : clients)
            client.join();
        return 0;
    });
    ASSERT_TRUE(test::waitUntil([&] { return carriedOut >= accepted; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(accepted + refused, kClients);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(carriedOut, accepted);
}

} // namespace
} // namespace tavik
