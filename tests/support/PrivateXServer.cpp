// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrivateXServer.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>

namespace tavik::test {

PrivateXServer::PrivateXServer() {
    // Numbers far above the lowest free ones that `Xvfb -displayfd` hands out, so that no
    // other test's server takes this one while it is down between a kill and a restart.
    const qint64 first = 1000 + QCoreApplication::applicationPid() % 4000;
    for (qint64 number = first; number < first + 20 && display_.isEmpty(); ++number)
        display_ = start(QString(":%1").arg(number));
}

PrivateXServer::~PrivateXServer() {
    // Ended gracefully, the server removes its socket file itself.
    process_.terminate();
    if (!process_.waitForFinished(5000))
        kill();
}

bool PrivateXServer::isRunning() const {
    return process_.state() == QProcess::Running;
}

QProcessEnvironment PrivateXServer::environment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    return environment;
}

void PrivateXServer::kill() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
    // A killed server leaves its socket file behind; a restart makes a new one.
    QFile::remove("/tmp/.X11-unix/X" + display_.mid(1));
}

bool PrivateXServer::restart() {
    return !display_.isEmpty() && start(display_) == display_;
}

QString PrivateXServer::start(const QString& display) {
    // With -displayfd the server writes its number there once it accepts connections. It
    // exits at once when another server holds the number.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start("Xvfb",
                   {display, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!process_.waitForStarted())
        return {};
    if (!waitUntil([&] { return !isRunning() || process_.canReadLine(); },
                   std::chrono::seconds(10)) ||
        !isRunning())
        return {};
    return ':' + QString::fromUtf8(process_.readLine()).trimmed();
}

} // namespace tavik::test
