// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LocalHttpsServer.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <memory>

namespace tavik::test {
namespace {

// This is a per-socket property holding the phase. A socket first reads a proxy CONNECT head, then
// one request inside TLS, then ignores anything more.
constexpr const char* kPhase = "phase";
enum Phase { tunnel, https, answered };

// Takes one complete head ("...\r\n\r\n") off the front of the socket's data, if there.
std::optional<QByteArray> takeHead(QSslSocket* socket) {
    // Bytes without a complete head are kept in the "buffered" property across readyRead calls.
    // For "A\r\n\r\nB", "A" is returned and "B" stays buffered.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    socket->setProperty("buffered", end < 0 ? buffered : buffered.mid(end + 4));
    if (end < 0)
        return std::nullopt;
    return buffered.left(end);
}

} // namespace

LocalHttpsServer::LocalHttpsServer(QSslCertificate certificate, QSslKey key)
    : certificate_(std::move(certificate)), key_(std::move(key)) {
    // Port 0 lets the system pick a free port; serverPort reports it, and proxy uses it.
    listen(QHostAddress::LocalHost, 0);
}

LocalHttpsServer::~LocalHttpsServer() {
    close();
}

QNetworkProxy LocalHttpsServer::proxy() const {
    // Clients reach the server as an HTTP proxy, so each connection starts with a CONNECT tunnel.
    return QNetworkProxy(QNetworkProxy::HttpProxy, QHostAddress(QHostAddress::LocalHost).toString(),
                         serverPort());
}

// The header lines are joined with CRLF without the closing blank line, which sendAnswer adds. An
// empty type or a negative length leaves that header out.
QByteArray LocalHttpsServer::jsonHead(qsizetype contentLength, const QByteArray& contentType) {
    QByteArray head = "HTTP/1.1 200 OK";
    if (!contentType.isEmpty())
        head += "\r\nContent-Type: " + contentType;
    if (contentLength >= 0)
        head += "\r\nContent-Length: " + QByteArray::number(contentLength);
    return head + "\r\nConnection: close";
}

void LocalHttpsServer::incomingConnection(qintptr descriptor) {
    // The socket is parented to the server, so it goes at the latest when the server does; a
    // disconnect deletes it earlier.
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->setProperty(kPhase, tunnel);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { handleData(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate just goes away.
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
}

void LocalHttpsServer::handleData(QSslSocket* socket) {
    const auto head = takeHead(socket);
    if (!head)
        return;
    switch (socket->property(kPhase).toInt()) {
    case tunnel:
        // The second word of the CONNECT line, the target, is recorded; value(1) gives an empty
        // array when it is missing.
        tunnelTargets.append(head->split(' ').value(1));
        socket->setProperty(kPhase, https);
        // The tunnel is confirmed in plain text and flushed before encryption starts, so the
        // client's TLS handshake follows it.
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        socket->flush();
        socket->startServerEncryption();
        break;
    case https:
        requests.append(*head);
        // The answered phase makes later data on this connection ignored.
        socket->setProperty(kPhase, answered);
        sendAnswer(socket);
        break;
    default:
        break;
    }
}

void LocalHttpsServer::sendAnswer(QSslSocket* socket) {
    // An empty answer head means no reply at all, which leaves the connection open.
    if (answer.head.isEmpty())
        return;
    socket->write(answer.head + "\r\n\r\n");
    if (answer.trickleInterval.count() > 0)
        trickle(socket);
    else
        stream(socket);
}

// Writes the body in pieces as the socket drains, so that a large body does not hold
// this thread, which the client under test shares, for long.
void LocalHttpsServer::stream(QSslSocket* socket) {
    constexpr qsizetype kPiece = 16 * 1024;
    auto sent = std::make_shared<qsizetype>(0);
    // Each piece is 16 KiB. A new piece goes out only while less than one piece waits encrypted. A
    // 40 KiB body goes out at 0, 16 and 32 KiB; the next drain then disconnects if close is set.
    auto send = [socket, sent, body = answer.body, close = answer.close] {
        if (socket->encryptedBytesToWrite() > kPiece)
            return;
        if (*sent < body.size()) {
            socket->write(body.mid(*sent, kPiece));
            *sent += kPiece;
        } else if (close) {
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, send);
    // The first piece is sent now; each drain of encrypted bytes sends the next one.
    send();
}

void LocalHttpsServer::trickle(QSslSocket* socket) {
    // The timer is parented to the socket, so it stops with the socket.
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket,
            [this, socket, timer, body = answer.body, close = answer.close,
             sent = qsizetype(0)]() mutable {
                if (sent < body.size()) {
                    // One byte goes out per tick. trickledBytes counts bytes over all connections
                    // of this server.
                    socket->write(body.mid(sent++, 1));
                    ++trickledBytes;
                    return;
                }
                timer->stop();
                if (close)
                    socket->disconnectFromHost();
            });
    // The interval is read from answer now; the body and close were copied into the handler above.
    timer->start(answer.trickleInterval);
}

} // namespace tavik::test
