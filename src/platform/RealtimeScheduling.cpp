// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RealtimeScheduling.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>

namespace tavik {
namespace {

// Both constants name RealtimeKit's bus service and its object; the service name also serves as
// the interface for the property reads and for MakeThreadRealtime.
const QString service = "org.freedesktop.RealtimeKit1";
const QString path = "/org/freedesktop/RealtimeKit1";
constexpr int busTimeoutMs = 1000;

// Reads one RealtimeKit property through the standard D-Bus Properties.Get call, waiting at most
// busTimeoutMs; none on an error reply, on a reply without arguments, or on a value that does not
// convert to a number.
std::optional<qlonglong> realtimeKitProperty(const QDBusConnection& bus, const QString& name) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    get << service << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong value =
        reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// RealtimeKit only serves processes that bound their real-time CPU time, so that a
// runaway real-time thread cannot lock up the machine.
bool limitRealtimeCpuTime(qlonglong maxMicroseconds) {
    rlimit limit{};
    // An existing finite hard limit that is already within the maximum is kept as it is, e.g. a
    // hard limit of 100000 µs with a maximum of 200000 µs; otherwise soft and hard limits are both
    // set to the maximum.
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
        limit.rlim_max <= static_cast<rlim_t>(maxMicroseconds) && limit.rlim_cur <= limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(maxMicroseconds);
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Returns why RealtimeKit gave nothing, or none when it accepted the call. The CPU time is bounded
// before asking, since RealtimeKit serves only bounded processes, and the priority is capped at
// the service's maximum: asking for 5 when the maximum is 3 asks for 3.
std::optional<std::string> askRealtimeKit(pid_t thread, int priority) {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return "no system bus";
    const auto maxPriority = realtimeKitProperty(bus, "MaxRealtimePriority");
    const auto maxTime = realtimeKitProperty(bus, "RTTimeUSecMax");
    if (!maxPriority || !maxTime)
        return "RealtimeKit not available";
    if (!limitRealtimeCpuTime(*maxTime))
        return "cannot bound the real-time CPU time";
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, "MakeThreadRealtime");
    call << QVariant::fromValue(static_cast<qulonglong>(thread))
         << QVariant::fromValue(static_cast<uint>(std::min<qlonglong>(priority, *maxPriority)));
    const QDBusMessage reply = bus.call(call, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return "RealtimeKit refused: " + reply.errorMessage().toStdString();
    return std::nullopt;
}

// The thread's current real-time priority, or 0 when it runs under another policy or a query
// fails. The reset-on-fork flag is masked off because sched_getscheduler reports it together with
// the policy.
int fifoPriorityOf(pid_t thread) {
    sched_param param{};
    const int policy = sched_getscheduler(thread);
    if ((policy & ~SCHED_RESET_ON_FORK) != SCHED_FIFO &&
        (policy & ~SCHED_RESET_ON_FORK) != SCHED_RR)
        return 0;
    return sched_getparam(thread, &param) == 0 ? param.sched_priority : 0;
}

} // namespace

RealtimeScheduling::Result RealtimeScheduling::request(pid_t thread) {
    const auto refusal = askRealtimeKit(thread, wantedPriority);
    if (!refusal) {
        // An accepted call is checked by reading the policy back; a thread left without a
        // real-time priority falls through to the direct attempt.
        if (const int granted = fifoPriorityOf(thread))
            return {Grant::realtimeKit, granted, {}};
    }
    // Threads started by this one must not inherit it.
    const sched_param param{wantedPriority};
    // Works only where the process may raise its own priority; errno is read right after the
    // failing call, before anything can overwrite it.
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return {Grant::direct, wantedPriority, {}};
    const std::string direct = std::generic_category().message(errno);
    // When RealtimeKit accepted but the thread did not become real-time, there is no refusal text,
    // so a fixed phrase stands in its place.
    return {Grant::none, 0, refusal.value_or("RealtimeKit gave nothing") + "; " + direct};
}

std::string RealtimeScheduling::describe(const Result& result) {
    switch (result.grant) {
    case Grant::realtimeKit:
        return "real-time priority " + std::to_string(result.priority) + " (RealtimeKit)";
    case Grant::direct:
        return "real-time priority " + std::to_string(result.priority) + " (SCHED_FIFO)";
    case Grant::none:
        break;
    }
    // Grant::none leaves the switch, e.g. "normal priority (no system bus; Operation not
    // permitted)".
    return "normal priority (" + result.detail + ")";
}

} // namespace tavik
