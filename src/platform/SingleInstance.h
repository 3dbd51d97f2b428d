// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tavik {

// Keeps one running instance per user. The first instance holds a lock file and listens
// on a local socket beside it; a later start finds the lock taken, connects, learns the
// running instance's process id and asks it to handle a reopen. The command line sends
// the other requests the same way: one known request per line, one line per connection.
enum class InstanceRequest { reopen, toggle, settings, quit };

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `directory` holds the lock file and the socket; `name` is unique per application
    // and user.
    SingleInstance(QString directory, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Default location: $XDG_RUNTIME_DIR, else the temporary folder; the name carries the
    // application id and the user id.
    static std::unique_ptr<SingleInstance> forApplication(const QString& appId);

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

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace tavik
