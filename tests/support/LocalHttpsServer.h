// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <chrono>

class QSslSocket;

namespace tavik::test {

// A scripted HTTPS server on a loopback port of this machine. Clients reach it as an
// HTTP proxy: they ask to CONNECT to any host name and the tunnel ends here, where TLS
// starts with this server's certificate. That maps the host name to loopback for those
// clients alone. Runs on the thread that creates it; the test spins the event loop.
class LocalHttpsServer : public QTcpServer {
    Q_OBJECT
public:
    // What every request gets.
    struct Answer {
        // Status line and headers without the final blank line; empty: never answer.
        QByteArray head;
        QByteArray body;
        // Above zero: the body goes out one byte per interval instead of at once.
        std::chrono::milliseconds trickleInterval{0};
        // Whether to close the connection once the body is out; false stalls.
        bool close = true;
    };

    LocalHttpsServer(QSslCertificate certificate, QSslKey key);
    ~LocalHttpsServer() override;

    // The proxy that leads a client to this server.
    QNetworkProxy proxy() const;

    Answer answer;
    // The targets of the CONNECT requests and the heads of the HTTPS requests, in order.
    QList<QByteArray> tunnelTargets;
    QList<QByteArray> requests;
    // The bytes of trickled bodies sent so far.
    qsizetype trickledBytes = 0;

    static QByteArray jsonHead(qsizetype contentLength = -1,
                               const QByteArray& contentType = "application/json");

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void handleData(QSslSocket* socket);
    void sendAnswer(QSslSocket* socket);
    void stream(QSslSocket* socket);
    void trickle(QSslSocket* socket);

    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace tavik::test
