// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QString>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::test {

// One press or release report of the key capture.
using KeyReport = std::pair<std::string, bool>;
inline KeyReport pressed(std::string id) {
    return {std::move(id), true};
}
inline KeyReport released(std::string id) {
    return {std::move(id), false};
}

// Runs what is queued to the main thread.
inline void runQueuedWork() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Counts the posts of one notification on `center` while it lives.
class NotificationCounter {
public:
    NotificationCounter(NotificationCenter& center, NotificationType<void> type)
        : center_(center), id_(center.addObserver(type, [this] { ++count; })) {}
    ~NotificationCounter() { center_.removeObserver(id_); }
    NotificationCounter(const NotificationCounter&) = delete;
    NotificationCounter& operator=(const NotificationCounter&) = delete;

    int count = 0;

private:
    NotificationCenter& center_;
    NotificationCenter::ObserverId id_;
};

} // namespace tavik::test
