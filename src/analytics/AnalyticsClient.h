// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace tavik {

// A usage-event parameter value: text, integer or double. Booleans travel as 1 and 0.
using EventValue = std::variant<std::string, std::int64_t, double>;
using EventParameters = std::map<std::string, EventValue>;

// Where usage events go. Implementations accept calls from any thread and never make the
// caller wait for storage or delivery.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void logEvent(const std::string& name, const EventParameters& parameters) = 0;
};

} // namespace tavik
