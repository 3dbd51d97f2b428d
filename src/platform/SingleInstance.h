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
// running instance's process id and asks it to handle a reopen.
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

    // As a secondary instance: asks the primary to reopen and returns its process id,
    // or none when it could not be reached within `timeoutMs`.
    std::optional<qint64> requestReopen(int timeoutMs = 2000);

    // Called on the main thread when another start asked this instance to reopen.
    std::function<void()> onReopenRequested;

private:
    void handleConnection();

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace tavik
