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

NotificationCenter::ObserverId NotificationCenter::addObserver(NotificationType<void> type,
                                                               std::function<void()> handler,
                                                               QObject* context) {
    return add(
        type.name, [handler = std::move(handler)](const void*) { handler(); }, context);
}

NotificationCenter::ObserverId NotificationCenter::add(std::string_view name, Handler handler,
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

void NotificationCenter::post(NotificationType<void> type) {
    send(type.name, nullptr);
}

void NotificationCenter::send(std::string_view name, std::shared_ptr<const void> payload) {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(name, payload.get());
        return;
    }
    QMetaObject::invokeMethod(
        app, [this, name, payload] { deliver(name, payload.get()); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(std::string_view name, const void* payload) {
    // Copy the matching handlers first: a handler may add or remove observers.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [](const Observer& o) { return o.hasContext && !o.context; });
        for (const auto& observer : observers_) {
            if (observer.name == name)
                handlers.push_back(observer.handler);
        }
    }
    for (const auto& handler : handlers)
        handler(payload);
}

} // namespace tavik
