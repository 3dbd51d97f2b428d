// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrivateXServer.h"

#include "support/WaitUntil.h"

#include <chrono>

namespace tavik::test {

PrivateXServer::PrivateXServer() : display_(start({})) {}

PrivateXServer::~PrivateXServer() {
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
}

bool PrivateXServer::restart() {
    return !display_.isEmpty() && start(display_) == display_;
}

QString PrivateXServer::start(const QString& display) {
    // With -displayfd the server writes its number there when ready; without a number
    // it also picks a free one itself.
    QStringList arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
    if (!display.isEmpty())
        arguments.prepend(display);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start("Xvfb", arguments);
    if (!process_.waitForStarted())
        return {};
    if (!waitUntil([&] { return !isRunning() || process_.canReadLine(); },
                   std::chrono::seconds(10)) ||
        !isRunning())
        return {};
    return ':' + QString::fromUtf8(process_.readLine()).trimmed();
}

} // namespace tavik::test
