// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tavik {

struct Notification {
    QString name;
    QVariant object; // optional payload; invalid when none
    QVariantMap userInfo;
};

// The application's notification centre. Observers are always called on the main
// thread: a post from the main thread delivers synchronously before post() returns, a
// post from another thread is queued to the main thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    static NotificationCenter& shared();

    // Registers `handler` for `name`. When `context` is given, the observer is removed
    // automatically once that object is destroyed.
    ObserverId addObserver(const QString& name, Handler handler, QObject* context = nullptr);
    void removeObserver(ObserverId id);

    void post(const QString& name, QVariant object = {}, QVariantMap userInfo = {});

private:
    struct Observer {
        ObserverId id;
        QString name;
        Handler handler;
        QPointer<QObject> context;
        bool hasContext;
    };

    void deliver(const Notification& notification);

    std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavik
