// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tavik::test {

// An Xvfb of one test's own, on a display number nobody else uses, which the test may
// kill and start again on the same number. Readiness is the server's own report: Xvfb
// writes its display number once it accepts connections. Main thread only.
class PrivateXServer {
public:
    // Starts the server on a display number no other server holds; see isRunning().
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const;
    // ":N"; empty when no start succeeded.
    QString display() const { return display_; }
    // This process's environment with DISPLAY pointing at this server.
    QProcessEnvironment environment() const;

    // Ends the server at once, as a crash would (SIGKILL), reaps it and removes the
    // socket file it leaves behind.
    void kill();
    // Starts it again on the same number; true once it accepts connections.
    bool restart();

private:
    // The display the server reports once it accepts connections; empty if it did not.
    QString start(const QString& display);

    QProcess process_;
    QString display_;
};

} // namespace tavik::test
