// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace tavik {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, Handler handler,
                                                               QObject* context) {
    std::lock_guard lock(mutex_);
    const ObserverId id = nextId_++;
    observers_.push_back({id, name, std::move(handler), context, context != nullptr});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::post(const QString& name, QVariant object, QVariantMap userInfo) {
    Notification notification{name, std::move(object), std::move(userInfo)};
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(notification);
        return;
    }
    QMetaObject::invokeMethod(
        app, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(const Notification& notification) {
    // Copy the matching handlers first: a handler may add or remove observers.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [](const Observer& o) { return o.hasContext && !o.context; });
        for (const auto& observer : observers_) {
            if (observer.name == notification.name)
                handlers.push_back(observer.handler);
        }
    }
    for (const auto& handler : handlers)
        handler(notification);
}

} // namespace tavik
