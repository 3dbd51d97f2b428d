// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace tavik::test {
namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificates::TestCertificates(const QString& host) {
    const QString d = dir_.path() + "/";
    QFile extensions(d + "server.ext");
    if (!extensions.open(QIODevice::WriteOnly))
        return;
    extensions.write("subjectAltName=DNS:" + host.toUtf8() +
                     "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const bool made =
        run(QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
                        "/CN=Tavik Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign"}) &&
        run(QStringList{"req"} + ec +
            QStringList{"-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
                        "/CN=" + host}) &&
        run({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", d + "server.ext", "-out",
             d + "server.pem"});
    if (!made || !makeTrustStore())
        return;
    authority = QSslCertificate(readFile(d + "ca.pem"));
    serverCertificate = QSslCertificate(readFile(d + "server.pem"));
    serverKey = QSslKey(readFile(d + "server.key"), QSsl::Ec);
    if (!isValid())
        ADD_FAILURE() << "openssl wrote certificates that Qt cannot read";
}

bool TestCertificates::makeTrustStore() {
    const QString ca = dir_.path() + "/ca.pem";
    QByteArray hash;
    if (!QDir(dir_.path()).mkdir("trust") || !run({"x509", "-hash", "-noout", "-in", ca}, &hash))
        return false;
    // The bundle and the hashed name, the two ways TLS libraries look for authorities.
    return QFile::copy(ca, trustStore() + "/ca-certificates.crt") &&
           QFile::copy(ca, trustStore() + "/" + QString::fromLatin1(hash.trimmed()) + ".0");
}

bool TestCertificates::run(const QStringList& arguments, QByteArray* output) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString()
                      << " failed: " << openssl.readAll().toStdString()
                      << openssl.errorString().toStdString();
        return false;
    }
    if (output)
        *output = openssl.readAll();
    return true;
}

QSslConfiguration TestCertificates::clientConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({authority});
    return configuration;
}

} // namespace tavik::test
