// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace tavik {

// Keeps one running instance per user. The first instance holds a lock file and listens
// on a local socket beside it; a later start finds the lock taken, connects, learns the
// running instance's process id and asks it to handle a reopen. What decides is whether an
// instance answers on the socket: one that answers counts as running even when its lock
// file was deleted, and a lock whose holder has not answered for a while is taken over,
// whatever process now holds its process id.
//
// Both live in a directory only this user can write, so that nobody else can take the
// names first. Clients are bounded: a request longer than a line of 256 bytes, or a
// client silent for `idleLimit` on the instance's clock, is disconnected, and at most 16 are
// served at once.
//
// The command line sends the other requests the same way: one known request per line,
// one line per connection. The instance answers each line at once, before carrying it
// out: with its process id when it takes the request, or with "busy" when it refuses it
// for load (more clients, or more requests waiting to be carried out, than its bounds
// allow). A taken request is carried out exactly once; a refused one never.
enum class InstanceRequest { reopen, toggle, settings, quit };

// What became of a request sent to the running instance.
struct InstanceReply {
    enum class Status {
        accepted,       // taken; it is carried out
        refusedForLoad, // refused for load, not carried out
        unanswered,     // no instance answered
    };
    Status status = Status::unanswered;
    // The running instance's process id when the request was accepted.
    std::optional<qint64> pid;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds idleLimit{5};
    // How long a lock whose holder does not answer on the socket still counts as held:
    // the holder may be between taking the lock and listening.
    static constexpr std::chrono::seconds silentLockGrace{10};
    // Taken requests waiting to be carried out; more are refused for load.
    static constexpr int maxPendingRequests = 16;

    // `directory` holds the lock file and the socket; `name` is unique per application
    // and user.
    SingleInstance(const QString& directory, const QString& name, QObject* parent = nullptr,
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

    // As a secondary instance: sends `request` to the primary and says what became of
    // it. A primary that is there but too busy to take the connection within `timeoutMs`
    // refuses for load; the answer to a sent line is awaited for `replyTimeoutMs`.
    InstanceReply sendRequest(InstanceRequest request, int timeoutMs = 2000,
                              int replyTimeoutMs = 10000);
    InstanceReply requestReopen(int timeoutMs = 2000) {
        return sendRequest(InstanceRequest::reopen, timeoutMs);
    }

signals:
    // Emitted on the main thread with each known request another process sent.
    void requestReceived(InstanceRequest request);

private:
    void handleConnection();

    void serve(QLocalSocket* socket);
    void carryOutNext();
    bool isSilentLockStale();

    Clock& clock_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    // Taken requests not yet carried out, oldest first.
    std::deque<InstanceRequest> pending_;
};

} // namespace tavik
