// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavik {

// Keeps one running instance per user. The first instance holds a lock file and listens
// on a local socket beside it; a later start finds the lock taken, connects, learns the
// running instance's process id and asks it to handle a reopen. A socket that answers
// counts as a running instance even when its lock file was deleted.
//
// Both live in a directory only this user can write, so that nobody else can take the
// names first. Clients are bounded: a request longer than a line of 256 bytes, or a
// client silent for `idleLimit` on the instance's clock, is disconnected, and at most 16 are
// served at once.
//
// The command line sends the other requests the same way: one known request per line,
// one line per connection.
enum class InstanceRequest { reopen, toggle, settings, quit };

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds idleLimit{5};

    // `directory` holds the lock file and the socket; `name` is unique per application
    // and user.
    SingleInstance(QString directory, QString name, QObject* parent = nullptr,
                   Clock& clock = Clock::system());
    ~SingleInstance() override;

    // How to treat a private directory that does not exist yet: the running instance
    // makes it; a command for a running instance only looks for it, as without it no
    // instance can be running.
    enum class Directory { create, findExisting };

    // Default location: privateDirectory(); the name carries the application id and the
    // user id. None when no private directory can be had (logged when creating).
    static std::unique_ptr<SingleInstance> forApplication(const QString& appId,
                                                          Directory directory = Directory::create);

    // A directory this user owns and nobody else can write: $XDG_RUNTIME_DIR when it
    // qualifies, else "tavik-<uid>" in the temporary folder, created with mode 0700 when
    // missing and refused when someone else made it, else <XDG state home>/tavik/run.
    static std::optional<QString> privateDirectory(Directory directory = Directory::create);
    // True when `path` is a directory (not a link to one) owned by this user that no
    // group or other user may write.
    static bool isPrivateDirectory(const QString& path);

    // True when this process is now the primary instance (it keeps the lock and serves
    // reopen requests until destroyed).
    bool tryBecomePrimary();

    // As a secondary instance: sends `request` to the primary and returns its process id,
    // or none when it could not be reached within `timeoutMs`.
    std::optional<qint64> sendRequest(InstanceRequest request, int timeoutMs = 2000);
    std::optional<qint64> requestReopen(int timeoutMs = 2000) {
        return sendRequest(InstanceRequest::reopen, timeoutMs);
    }

    // Called on the main thread with each known request another process sent.
    std::function<void(InstanceRequest)> onRequest;

private:
    void handleConnection();

    void serve(QLocalSocket* socket);

    Clock& clock_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace tavik
