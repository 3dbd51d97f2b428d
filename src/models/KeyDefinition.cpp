// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/KeyDefinition.h"

#include "models/DecodingError.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavik {

KeyDefinition KeyDefinition::fromJson(const nlohmann::json& value) {
    if (value.is_null())
        return single(0, 0);
    if (value.is_string())
        return multi(value.get<std::string>());
    if (value.is_array() && value.size() >= 2 &&
        std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_number(); })) {
        return single(value[0].get<double>(), value[1].get<double>());
    }
    throw DecodingError("KeyDefinition must be either a string (filename), array of 2 numbers "
                        "[start, duration], or null");
}

nlohmann::json KeyDefinition::toJson() const {
    if (const auto* s = asSingle())
        return nlohmann::json::array({s->startMs, s->durationMs});
    return std::get<Multi>(type).filename;
}

} // namespace tavik
