// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace tavik::test {

// A certificate authority made for one test run with the openssl command, and a server
// certificate it signed for one host name. Nothing outside the test trusts it.
class TestCertificates {
public:
    // Fails the calling test (ADD_FAILURE) when openssl is missing or refuses.
    explicit TestCertificates(const QString& host);

    bool isValid() const { return !serverCertificate.isNull() && !serverKey.isNull(); }
    // A client configuration that trusts this authority and nothing else.
    QSslConfiguration clientConfiguration() const;
    // The folder holding "ca.pem", "server.pem" and "server.key".
    QString directory() const { return dir_.path(); }

    QSslCertificate authority;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

private:
    bool run(const QStringList& arguments);

    QTemporaryDir dir_;
};

} // namespace tavik::test
