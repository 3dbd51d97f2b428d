// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/NotificationNames.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavik {

// The application's notification centre. Observers are always called on the main
// thread: a post from the main thread delivers synchronously before post() returns, a
// post from another thread is queued to the main thread.
class NotificationCenter {
public:
    using ObserverId = std::uint64_t;

    static NotificationCenter& shared();

    // Registers `handler` for `type`. When `context` is given, the observer is removed
    // automatically once that object is destroyed.
    template <typename Payload>
    requires(!std::is_void_v<Payload>) ObserverId
        addObserver(NotificationType<Payload> type,
                    std::type_identity_t<std::function<void(const Payload&)>> handler,
                    QObject* context = nullptr) {
        return add(
            type.name,
            [handler = std::move(handler)](const void* payload) {
                handler(*static_cast<const Payload*>(payload));
            },
            context);
    }
    ObserverId addObserver(NotificationType<void> type, std::function<void()> handler,
                           QObject* context = nullptr);
    void removeObserver(ObserverId id);

    template <typename Payload>
    requires(!std::is_void_v<Payload>) void post(NotificationType<Payload> type,
                                                 std::type_identity_t<Payload> payload) {
        send(type.name, std::make_shared<const Payload>(std::move(payload)));
    }
    void post(NotificationType<void> type);

private:
    // Called with a pointer to the payload of the type the observer was added for.
    using Handler = std::function<void(const void* payload)>;
    struct Observer {
        ObserverId id;
        std::string_view name;
        Handler handler;
        QPointer<QObject> context;
        bool hasContext;
    };

    ObserverId add(std::string_view name, Handler handler, QObject* context);
    void send(std::string_view name, std::shared_ptr<const void> payload);
    void deliver(std::string_view name, const void* payload);

    std::mutex mutex_;
    std::vector<Observer> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavik
