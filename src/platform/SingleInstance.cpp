// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavik {
namespace {
// One line per request, in the order of InstanceRequest.
constexpr const char* kRequestLines[] = {"reopen\n", "toggle\n", "settings\n", "quit\n"};
constexpr const char* kBusyLine = "busy\n";
constexpr qint64 kMaxRequestBytes = 256;
constexpr int kMaxClients = 16;
constexpr int kProbeTimeoutMs = 500;
// Between attempts to reach a primary whose connection queue is full.
constexpr unsigned long kConnectRetryMs = 20;

std::optional<InstanceRequest> requestOf(const QByteArray& line) {
    for (std::size_t i = 0; i < std::size(kRequestLines); ++i) {
        if (line == kRequestLines[i])
            return static_cast<InstanceRequest>(i);
    }
    return std::nullopt;
}

// Keeps a timer while its parent lives, so that a client's end also ends its timer.
class TimerHolder final : public QObject {
public:
    TimerHolder(QObject* parent, std::unique_ptr<Clock::Timer> timer)
        : QObject(parent), timer_(std::move(timer)) {}

private:
    std::unique_ptr<Clock::Timer> timer_;
};

// Whether someone listens at `path`: a full queue of connections (EAGAIN) still means a
// listener, which Qt reports like a refusal.
bool isListening(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listening =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    ::close(fd);
    return listening;
}

bool makePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return SingleInstance::isPrivateDirectory(path);
}
} // namespace

SingleInstance::SingleInstance(const QString& directory, const QString& name, QObject* parent,
                               Clock& clock)
    : QObject(parent), clock_(clock), socketPath_(QDir(directory).filePath(name + ".socket")),
      lock_(QDir(directory).filePath(name + ".lock")) {
    // A crashed instance leaves its lock behind; QLockFile takes over a lock whose
    // owner process is gone.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::handleConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

std::unique_ptr<SingleInstance> SingleInstance::forApplication(const QString& appId,
                                                               Directory mode) {
    const auto directory = privateDirectory(mode);
    if (!directory)
        return nullptr;
    return std::make_unique<SingleInstance>(*directory, appId + "-" + QString::number(::getuid()));
}

bool SingleInstance::isPrivateDirectory(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<QString> SingleInstance::privateDirectory(Directory mode) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime))
        return runtime;
    const QString temporary =
        QDir(QDir::tempPath()).filePath("tavik-" + QString::number(::getuid()));
    // Without a home directory there is no second place, and never one relative to the
    // working directory.
    const auto stateHome = XdgDirectories::stateHome();
    const QString state =
        stateHome ? QString::fromStdString((*stateHome / "tavik").string()) : QString();
    const QString run = stateHome ? QDir(state).filePath("run") : QString();
    if (mode == Directory::findExisting) {
        for (const QString& existing : {temporary, run})
            if (!existing.isEmpty() && isPrivateDirectory(existing))
                return existing;
        return std::nullopt;
    }
    if (makePrivateDirectory(temporary))
        return temporary;
    if (!stateHome) {
        logLine("❌ No private directory for the single-instance lock (tried $XDG_RUNTIME_DIR "
                "and " +
                logText(temporary.toStdString()) + "; there is no home directory)");
        return std::nullopt;
    }
    QDir().mkpath(state);
    if (makePrivateDirectory(run)) {
        logLine("⚠️ " + logText(temporary.toStdString()) +
                " belongs to someone else or is not private; using " + logText(run.toStdString()) +
                " for the single-instance lock");
        return run;
    }
    logLine("❌ No private directory for the single-instance lock (tried $XDG_RUNTIME_DIR, " +
            logText(temporary.toStdString()) + " and " + logText(run.toStdString()) + ")");
    return std::nullopt;
}

bool SingleInstance::tryBecomePrimary() {
    // The lock tells a live holder by its process id and name, and a reused process id
    // of another program by that name looks alive: a holder that does not answer is not
    // trusted for longer than a start-up takes.
    if (!lock_.tryLock(0) && !(lock_.error() == QLockFile::LockFailedError && isSilentLockStale() &&
                               lock_.removeStaleLockFile() && lock_.tryLock(0)))
        return false;
    // A running instance whose lock file was deleted still answers on its socket.
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
        probe.abort();
        lock_.unlock();
        return false;
    }
    // The lock is ours, so any socket file left at the path is stale.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socketPath_);
    return true;
}

bool SingleInstance::isSilentLockStale() {
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kProbeTimeoutMs)) {
        probe.abort();
        return false;
    }
    const QDateTime written = QFileInfo(lock_.fileName()).lastModified();
    if (!written.isValid())
        return false;
    const qint64 ageSeconds = written.secsTo(QDateTime::currentDateTime());
    if (ageSeconds >= 0 && ageSeconds < silentLockGrace.count())
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    lock_.getLockInfo(&pid, &host, &application);
    logLine("⚠️ The single-instance lock names process " + std::to_string(pid) + " (" +
            logText(application.toStdString()) +
            "), which does not answer as Tavik; taking the lock over");
    return true;
}

InstanceReply SingleInstance::sendRequest(InstanceRequest request, int timeoutMs,
                                          int replyTimeoutMs) {
    using Status = InstanceReply::Status;
    QLocalSocket socket;
    // A primary whose queue of connections is full makes connecting fail at once; nothing
    // was sent yet, so trying again cannot carry anything out twice.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        const bool nobodyThere =
            socket.error() == QLocalSocket::ServerNotFoundError || !isListening(socketPath_);
        socket.abort();
        if (nobodyThere || deadline.hasExpired())
            return {nobodyThere ? Status::unanswered : Status::refusedForLoad, std::nullopt};
        QThread::msleep(kConnectRetryMs);
    }
    socket.write(kRequestLines[static_cast<std::size_t>(request)]);
    if (!socket.waitForBytesWritten(replyTimeoutMs))
        return {};
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(replyTimeoutMs))
            return {};
    }
    const QByteArray line = socket.readLine();
    if (line == kBusyLine)
        return {Status::refusedForLoad, std::nullopt};
    bool ok = false;
    const qint64 pid = line.trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    return {Status::accepted, pid};
}

void SingleInstance::handleConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() >= kMaxClients) {
            socket->write(kBusyLine);
            socket->flush();
            socket->disconnectFromServer();
            continue;
        }
        socket->setParent(this);
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket) {
    // Qt stops reading from the socket once this much is buffered.
    socket->setReadBufferSize(kMaxRequestBytes);
    new TimerHolder(socket, clock_.once(idleLimit, [socket] {
        // A line that came while the main thread was busy is served, not taken for silence.
        if (socket->state() == QLocalSocket::ConnectedState && !socket->canReadLine())
            socket->waitForReadyRead(0);
        if (socket->state() == QLocalSocket::ConnectedState)
            socket->abort();
    }));
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            // A full buffer without a line end is no request of ours.
            if (socket->bytesAvailable() >= kMaxRequestBytes)
                socket->abort();
            return;
        }
        // Only the known requests are honoured; anything else just closes the connection.
        // The answer goes out before the request is carried out, so that a client never
        // waits for the work of the requests before it.
        const auto request = requestOf(socket->readLine(kMaxRequestBytes));
        const bool refused =
            request && pending_.size() >= static_cast<std::size_t>(maxPendingRequests);
        socket->write(refused ? QByteArray(kBusyLine)
                              : QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        socket->flush();
        socket->disconnectFromServer();
        if (!request || refused)
            return;
        pending_.push_back(*request);
        if (pending_.size() == 1)
            QMetaObject::invokeMethod(this, &SingleInstance::carryOutNext, Qt::QueuedConnection);
    });
}

// One request per pass of the event loop, so that the answers to the clients that wait
// go out between them.
void SingleInstance::carryOutNext() {
    if (pending_.empty())
        return;
    const InstanceRequest request = pending_.front();
    pending_.pop_front();
    if (!pending_.empty())
        QMetaObject::invokeMethod(this, &SingleInstance::carryOutNext, Qt::QueuedConnection);
    emit requestReceived(request);
}

} // namespace tavik
