// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace tavik {
namespace {
// One line per request, in the order of InstanceRequest.
constexpr const char* kRequestLines[] = {"reopen\n", "toggle\n", "settings\n", "quit\n"};

std::optional<InstanceRequest> requestOf(const QByteArray& line) {
    for (std::size_t i = 0; i < std::size(kRequestLines); ++i) {
        if (line == kRequestLines[i])
            return static_cast<InstanceRequest>(i);
    }
    return std::nullopt;
}
} // namespace

SingleInstance::SingleInstance(QString directory, QString name, QObject* parent)
    : QObject(parent), socketPath_(QDir(directory).filePath(name + ".socket")),
      lock_(QDir(directory).filePath(name + ".lock")) {
    // A crashed instance leaves its lock behind; QLockFile takes over a lock whose
    // owner process is gone.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::handleConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

std::unique_ptr<SingleInstance> SingleInstance::forApplication(const QString& appId) {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    return std::make_unique<SingleInstance>(directory, appId + "-" + QString::number(::getuid()));
}

bool SingleInstance::tryBecomePrimary() {
    if (!lock_.tryLock(0))
        return false;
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            // Only the known requests are honoured; anything else just closes the connection.
            const auto request = requestOf(socket->readLine());
            socket->write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
            socket->flush();
            socket->disconnectFromServer();
            if (request && onRequest)
                onRequest(*request);
        });
    }
}

} // namespace tavik
