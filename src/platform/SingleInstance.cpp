// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {
// One line per request, in the order of InstanceRequest.
constexpr const char* kRequestLines[] = {"reopen\n", "toggle\n", "settings\n", "quit\n"};
constexpr qint64 kMaxRequestBytes = 256;
constexpr int kMaxClients = 16;
constexpr int kProbeTimeoutMs = 500;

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

bool makePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return SingleInstance::isPrivateDirectory(path);
}
} // namespace

SingleInstance::SingleInstance(QString directory, QString name, QObject* parent, Clock& clock)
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
    const QString state = QString::fromStdString((XdgDirectories::stateHome() / "tavik").string());
    const QString run = QDir(state).filePath("run");
    if (mode == Directory::findExisting) {
        for (const QString& existing : {temporary, run})
            if (isPrivateDirectory(existing))
                return existing;
        return std::nullopt;
    }
    if (makePrivateDirectory(temporary))
        return temporary;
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
    if (!lock_.tryLock(0))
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

std::optional<qint64> SingleInstance::sendRequest(InstanceRequest request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(kRequestLines[static_cast<std::size_t>(request)]);
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = socket.readLine().trimmed().toLongLong(&ok);
    return ok ? std::optional(pid) : std::nullopt;
}

void SingleInstance::handleConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() >= kMaxClients) {
            socket->abort();
            continue;
        }
        socket->setParent(this);
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket) {
    // Qt stops reading from the socket once this much is buffered.
    socket->setReadBufferSize(kMaxRequestBytes);
    new TimerHolder(socket, clock_.once(idleLimit, [socket] { socket->abort(); }));
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            // A full buffer without a line end is no request of ours.
            if (socket->bytesAvailable() >= kMaxRequestBytes)
                socket->abort();
            return;
        }
        // Only the known requests are honoured; anything else just closes the connection.
        const auto request = requestOf(socket->readLine(kMaxRequestBytes));
        socket->write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        socket->flush();
        socket->disconnectFromServer();
        if (request && onRequest)
            onRequest(*request);
    });
}

} // namespace tavik
