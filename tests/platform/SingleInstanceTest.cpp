// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include "support/BesideEventLoop.h"
#include "support/LockFiles.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tavik {
namespace {

using test::besideEventLoop;

// The requester blocks while waiting for the reply, so it talks from another thread
// while the primary's event loop serves it here.
std::optional<qint64> requestFromAnotherThread(const QString& dir, const QString& name,
                                               InstanceRequest request) {
    // Keeps only the pid from the reply. A request nobody answers gives nullopt, as
    // NoPrimaryMeansNoReply shows for the reply's pid.
    return besideEventLoop(
        [&] { return SingleInstance(dir, name).sendRequest(request, 5000).pid; });
}

std::optional<qint64> reopenFromAnotherThread(const QString& dir, const QString& name) {
    return requestFromAnotherThread(dir, name, InstanceRequest::reopen);
}

// The primary lives in this process, so the pid it answers with is this process's own.
TEST(SingleInstanceTest, SecondInstanceReachesThePrimaryAndAsksForAReopen) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-1");
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&received](InstanceRequest request) { received.push_back(request); });

    SingleInstance secondary(dir.path(), "app-1");
    // A second object for the same directory and name cannot become primary while the first holds
    // it.
    EXPECT_FALSE(secondary.tryBecomePrimary());

    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-1"), QCoreApplication::applicationPid());
    EXPECT_THAT(received, testing::ElementsAre(InstanceRequest::reopen));
}

TEST(SingleInstanceTest, EachKnownRequestArrivesAsItself) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-5");
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&received](InstanceRequest request) { received.push_back(request); });

    // All four known requests, each sent on a connection of its own.
    const std::vector<InstanceRequest> sent = {InstanceRequest::toggle, InstanceRequest::settings,
                                               InstanceRequest::quit, InstanceRequest::reopen};
    for (const auto request : sent)
        EXPECT_TRUE(requestFromAnotherThread(dir.path(), "app-5", request));
    // The requests were received in the order sent, each as the same request.
    EXPECT_EQ(received, sent);
}

// Only a whole known line counts: a prefix, a longer line or a second line on the same
// connection is not carried out.
TEST(SingleInstanceTest, AnythingButOneKnownLineIsIgnored) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-6");
    ASSERT_TRUE(primary.tryBecomePrimary());
    int requests = 0;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&requests](InstanceRequest) { ++requests; });

    // The socket is named after the instance name inside the directory, here app-6.socket.
    const QString path = dir.filePath("app-6.socket");
    // The payloads are a longer word, a prefix, the wrong letter case, an empty line, and a bad
    // line followed by a good one.
    for (const QByteArray& payload :
         {QByteArray("quitnow\n"), QByteArray("tog\n"), QByteArray("QUIT\n"), QByteArray("\n"),
          QByteArray("bogus\nquit\n")}) {
        SCOPED_TRACE(payload.toStdString());
        const QByteArray reply = besideEventLoop([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            // An empty result fails the reply check below.
            if (!socket.waitForConnected(5000))
                return QByteArray();
            socket.write(payload);
            socket.waitForBytesWritten(5000);
            // Reads until the primary closes the connection, so the reply is complete.
            while (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(5000);
            return socket.readAll();
        });
        // Even for an ignored line, the client gets the primary's pid and a newline.
        EXPECT_EQ(reply, QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    }
    // None of the payloads reached requestReceived.
    EXPECT_EQ(requests, 0);
}

TEST(SingleInstanceTest, StaleSocketFromACrashedInstanceIsReplaced) {
    QTemporaryDir dir;
    // A plain file left where the socket should be, as after a crash.
    QFile leftover(dir.filePath("app-2.socket"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance primary(dir.path(), "app-2");
    // The leftover does not stop the primary, and the request below shows that the primary now
    // listens at that path.
    ASSERT_TRUE(primary.tryBecomePrimary());
    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-2"), QCoreApplication::applicationPid());
}

TEST(SingleInstanceTest, NoPrimaryMeansNoReply) {
    QTemporaryDir dir;
    SingleInstance lone(dir.path(), "app-3");
    // Nobody listens, so the reply is unanswered and carries no pid.
    const InstanceReply reply = lone.requestReopen(200);
    EXPECT_EQ(reply.status, InstanceReply::Status::unanswered);
    EXPECT_EQ(reply.pid, std::nullopt);
}

TEST(SingleInstanceTest, ReleasingThePrimaryLetsANewOneStart) {
    QTemporaryDir dir;
    {
        // Destroying the primary at the end of this block releases what it held.
        SingleInstance first(dir.path(), "app-4");
        ASSERT_TRUE(first.tryBecomePrimary());
    }
    SingleInstance next(dir.path(), "app-4");
    EXPECT_TRUE(next.tryBecomePrimary());
}

TEST(SingleInstanceTest, DeletingTheLockFileDoesNotLetASecondInstanceStart) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "app-5");
    ASSERT_TRUE(primary.tryBecomePrimary());
    // The lock file is gone while the primary still runs.
    ASSERT_TRUE(QFile::remove(dir.filePath("app-5.lock")));
    SingleInstance second(dir.path(), "app-5");
    // The missing lock file does not let the second instance become primary, and the running
    // primary still answers.
    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-5"), QCoreApplication::applicationPid());
}

// The lock names a live process of the same name that is not the running instance (its
// process id was reused): only an answer on the socket counts, so a lock that stays
// silent past the start-up grace is taken over, and one just written is respected.
TEST(SingleInstanceTest, ASilentLockIsTakenOverOnlyPastTheStartUpGrace) {
    // One lock is 50 seconds older than silentLockGrace, the other was written just now. Both name
    // a live process that does not answer on the socket.
    const struct {
        const char* name;
        std::chrono::seconds age;
        bool becomesPrimary;
    } cases[] = {
        {"app-8", SingleInstance::silentLockGrace + std::chrono::seconds(50), true},
        {"app-9", std::chrono::seconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString lockPath = dir.filePath(QString(c.name) + ".lock");
        ASSERT_TRUE(test::writeLockOfLiveProcess(lockPath, c.age));

        SingleInstance instance(dir.path(), c.name);
        // Past the grace period the silent lock is taken over; within it, the new instance does
        // not become primary.
        EXPECT_EQ(instance.tryBecomePrimary(), c.becomesPrimary);
        if (c.becomesPrimary) {
            // The instance that took over now answers with this process's pid.
            EXPECT_EQ(reopenFromAnotherThread(dir.path(), c.name),
                      QCoreApplication::applicationPid());
        }
    }
}

// Waits, serving the primary's events, until the client sees its connection closed.
bool closedByServer(QLocalSocket& client) {
    // Ten seconds bound the wait; false means the server never closed the connection.
    return test::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; },
                           std::chrono::seconds(10));
}

TEST(SingleInstanceTest, EndlessClientsAreCutOffAtTheRequestBound) {
    QTemporaryDir dir;
    test::ManualClock clock; // stands still: no client is dropped for being idle
    // The manual clock drives the idle timers, and nothing moves it here.
    SingleInstance primary(dir.path(), "app-6", nullptr, clock);
    ASSERT_TRUE(primary.tryBecomePrimary());

    // A stream of bytes without a line end is cut off after 256 bytes, not buffered.
    QLocalSocket flood;
    flood.connectToServer(dir.filePath("app-6.socket"));
    ASSERT_TRUE(flood.waitForConnected(2000));
    // 64 KiB without a newline, well past the 256-byte bound.
    flood.write(QByteArray(64 * 1024, 'x'));
    EXPECT_TRUE(closedByServer(flood));

    // The primary still serves.
    EXPECT_EQ(reopenFromAnotherThread(dir.path(), "app-6"), QCoreApplication::applicationPid());
}

// At most sixteen clients are served at once: the next is told "busy" straight away; once
// one of the sixteen has gone, a new one is served.
TEST(SingleInstanceTest, SixteenClientsAreServedAtOnceAndTheNextIsRefused) {
    QTemporaryDir dir;
    test::ManualClock clock; // stands still: the silent clients are never dropped
    SingleInstance primary(dir.path(), "app-11", nullptr, clock);
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&received](InstanceRequest request) { received.push_back(request); });
    const QString socketPath = dir.filePath("app-11.socket");

    // Sixteen clients connect and stay silent, filling every slot.
    std::vector<std::unique_ptr<QLocalSocket>> served(16);
    for (auto& client : served) {
        client = std::make_unique<QLocalSocket>();
        client->connectToServer(socketPath);
        ASSERT_TRUE(client->waitForConnected(2000));
    }
    // Every client the primary serves has its idle timer.
    ASSERT_TRUE(test::waitUntil([&] { return clock.activeTimerCount() == 16; }));

    // The seventeenth client.
    QLocalSocket refused;
    refused.connectToServer(socketPath);
    ASSERT_TRUE(refused.waitForConnected(2000));
    // Told at once, or served, which starts a seventeenth idle timer.
    ASSERT_TRUE(
        test::waitUntil([&] { return refused.canReadLine() || clock.activeTimerCount() > 16; }));
    // The seventeenth client is refused at once with busy, then closed.
    EXPECT_EQ(refused.readLine(), "busy\n");
    EXPECT_TRUE(closedByServer(refused));
    // The refused client got no idle timer, so the count stays at sixteen.
    EXPECT_EQ(clock.activeTimerCount(), 16u);

    // A valid request ends that client's connection after the reply, freeing a slot.
    served.front()->write("reopen\n");
    EXPECT_TRUE(closedByServer(*served.front()));
    ASSERT_TRUE(test::waitUntil([&] {
        // Deferred deletions are delivered on each try, and the count is then expected to drop to
        // fifteen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return clock.activeTimerCount() == 15;
    }));
    // With a slot free, a new client is served.
    EXPECT_EQ(requestFromAnotherThread(dir.path(), "app-11", InstanceRequest::settings),
              QCoreApplication::applicationPid());
    // The first client's reopen arrived, then the new settings request.
    EXPECT_THAT(received, testing::ElementsAre(InstanceRequest::reopen, InstanceRequest::settings));
}

TEST(SingleInstanceTest, AClientThatSaysNothingIsDroppedOnceIdle) {
    QTemporaryDir dir;
    test::ManualClock clock;
    SingleInstance primary(dir.path(), "app-7", nullptr, clock);
    ASSERT_TRUE(primary.tryBecomePrimary());

    QLocalSocket silent;
    silent.connectToServer(dir.filePath("app-7.socket"));
    ASSERT_TRUE(silent.waitForConnected(2000));
    // The primary has taken the connection once its idle timer runs.
    ASSERT_TRUE(test::waitUntil([&] { return clock.activeTimerCount() == 1; }));

    // One millisecond short of idleLimit, the client is still held.
    clock.advance(SingleInstance::idleLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(clock.activeTimerCount(), 1u);
    // Reaching idleLimit stops its timer and closes the connection.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(clock.activeTimerCount(), 0u);
    EXPECT_TRUE(closedByServer(silent));
}

// Private means a real directory, owned by this user, that neither group nor others can write;
// others may still read it.
TEST(SingleInstanceTest, OnlyADirectoryOfThisUserThatNobodyElseCanWriteIsPrivate) {
    QTemporaryDir dir;
    const QString root = dir.path();
    const auto make = [&](const char* name, mode_t mode) {
        const QString path = root + "/" + name;
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    EXPECT_TRUE(SingleInstance::isPrivateDirectory(make("private", 0700)));
    EXPECT_TRUE(SingleInstance::isPrivateDirectory(make("readable", 0755)));
    EXPECT_FALSE(SingleInstance::isPrivateDirectory(make("world", 0777)));
    EXPECT_FALSE(SingleInstance::isPrivateDirectory(make("group", 0770)));
    EXPECT_FALSE(SingleInstance::isPrivateDirectory("/tmp")); // sticky, but shared
    EXPECT_FALSE(SingleInstance::isPrivateDirectory(root + "/missing"));
    ASSERT_TRUE(QFile::link(root + "/private", root + "/link"));
    // A symbolic link to a private directory is refused: the link itself is judged, not its
    // target.
    EXPECT_FALSE(SingleInstance::isPrivateDirectory(root + "/link"));
    // As root, / is the user's own directory, so this check only holds for other users.
    if (::getuid() != 0) {
        EXPECT_FALSE(SingleInstance::isPrivateDirectory("/")); // root's
    }
}

TEST(SingleInstanceTest, WithoutARuntimeDirectoryAPrivateOneIsMadeNeverTheSharedTemp) {
    QTemporaryDir dir;
    // With no runtime directory, the search falls back to TMPDIR and XDG_STATE_HOME, both inside
    // the test's directory.
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "");
    test::ScopedEnvironment tmp("TMPDIR", dir.path().toUtf8());
    test::ScopedEnvironment state("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
    // The expected first choice is tavik-<uid> under TMPDIR, created as a private directory.
    const QString own = dir.path() + "/tavik-" + QString::number(::getuid());
    EXPECT_EQ(SingleInstance::privateDirectory(), own);
    EXPECT_TRUE(SingleInstance::isPrivateDirectory(own));

    // Someone else's (here: a world-writable) directory under that name is not used.
    ::chmod(QFile::encodeName(own).constData(), 0777);
    // Once that name is world-writable it is passed over, and tavik/run under XDG_STATE_HOME is
    // used instead.
    const auto fallback = SingleInstance::privateDirectory();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback, dir.path() + "/state/tavik/run");
    EXPECT_TRUE(SingleInstance::isPrivateDirectory(*fallback));
}

TEST(SingleInstanceTest, LookingForTheDirectoryCreatesNothing) {
    QTemporaryDir dir;
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", "");
    test::ScopedEnvironment tmp("TMPDIR", dir.path().toUtf8());
    test::ScopedEnvironment state("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
    using Directory = SingleInstance::Directory;
    // findExisting reports nothing, and returns no instance, while no directory exists yet.
    EXPECT_EQ(SingleInstance::privateDirectory(Directory::findExisting), std::nullopt);
    EXPECT_EQ(SingleInstance::forApplication("app.test", Directory::findExisting), nullptr);
    // The temporary directory holding both candidates stays empty, so neither lookup created
    // anything.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // create makes the directory, and findExisting afterwards returns the same path.
    const auto made = SingleInstance::privateDirectory(Directory::create);
    ASSERT_TRUE(made);
    EXPECT_EQ(SingleInstance::privateDirectory(Directory::findExisting), made);
}

} // namespace
} // namespace tavik
