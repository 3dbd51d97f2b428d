// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include "platform/FileDescriptor.h"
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
#include <csignal>
#include <cstring>
#include <poll.h>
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
// Between attempts to reach a primary whose connection queue is full, or that holds its
// lock and is not listening yet.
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

// The outcome of one attempt to connect to the primary's socket.
enum class Attempt { connected, queueFull, nobodyListening };

// A non-blocking connect to a local socket completes at once, or fails with EAGAIN while
// the listener's queue of connections is full.
Attempt connectTo(const QString& path, FileDescriptor& socket) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(native.size()) >= sizeof address.sun_path)
        return Attempt::nobodyListening;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    socket = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return Attempt::nobodyListening;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return Attempt::connected;
    return errno == EAGAIN ? Attempt::queueFull : Attempt::nobodyListening;
}

struct Answer {
    QByteArray line;
    bool timedOut = false;
};

// Reads the primary's one-line answer. When none has come by `deadline` the client stops
// receiving, atomically for the primary: an answer written before that is still read and
// counts, and one written after it fails on the primary's side, which then does not carry
// the request out.
Answer readAnswer(int socket, const QDeadlineTimer& deadline) {
    Answer answer;
    for (;;) {
        char buffer[64];
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received > 0) {
            answer.line.append(buffer, received);
            if (answer.line.contains('\n') || answer.line.size() > kMaxRequestBytes)
                return answer;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received == 0 || errno != EAGAIN || answer.timedOut)
            return answer;
        pollfd readable{socket, POLLIN, 0};
        const int waitMs = static_cast<int>(deadline.remainingTime());
        if (waitMs == 0 || (::poll(&readable, 1, waitMs) == 0 && deadline.hasExpired())) {
            ::shutdown(socket, SHUT_RD);
            answer.timedOut = true;
        }
    }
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
    // Nothing is sent before a connection stands, so trying again cannot carry anything
    // out twice. A full queue of connections is load; a socket nobody listens on while a
    // live process holds the lock is an instance that is starting, or has stopped answering.
    QDeadlineTimer deadline(timeoutMs);
    FileDescriptor socket;
    for (;;) {
        const Attempt attempt = connectTo(socketPath_, socket);
        if (attempt == Attempt::connected)
            break;
        if (attempt == Attempt::nobodyListening && !isLockHeldByALiveProcess())
            return {Status::unanswered, std::nullopt};
        if (deadline.hasExpired())
            return {attempt == Attempt::queueFull ? Status::refusedForLoad : Status::silent,
                    std::nullopt};
        QThread::msleep(kConnectRetryMs);
    }
    // A primary refusing for load may answer and close before the line is sent; its answer
    // is read all the same, so a failed send is no reason to stop.
    const char* line = kRequestLines[static_cast<std::size_t>(request)];
    ::send(socket.get(), line, std::strlen(line), MSG_NOSIGNAL);
    const Answer answer = readAnswer(socket.get(), QDeadlineTimer(replyTimeoutMs));
    if (answer.line == kBusyLine || (answer.timedOut && answer.line.isEmpty()))
        return {Status::refusedForLoad, std::nullopt};
    bool ok = false;
    const qint64 pid = answer.line.trimmed().toLongLong(&ok);
    if (!ok || !answer.line.endsWith('\n'))
        return {};
    return {Status::accepted, pid};
}

bool SingleInstance::isLockHeldByALiveProcess() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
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
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
        socket->write(refused ? QByteArray(kBusyLine)
                              : QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        // A client that gave up waiting no longer receives, and the answer fails: it
        // reports the request as not carried out, so it is not.
        const bool delivered = socket->flush();
        socket->disconnectFromServer();
        if (!request || refused || !delivered)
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
