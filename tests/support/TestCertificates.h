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
    // A folder laid out like the system's certificate folder that holds this authority
    // alone, for a program under test to see in place of the system's.
    QString trustStore() const { return dir_.path() + "/trust"; }

    QSslCertificate authority;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

private:
    bool run(const QStringList& arguments, QByteArray* output = nullptr);
    bool makeTrustStore();

    QTemporaryDir dir_;
};

} // namespace tavik::test
