// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

namespace tavik {

// The sound of one key: a slice of the pack's single audio file, or a file of its own.
struct KeyDefinition {
    struct Single {
        double startMs = 0;
        double durationMs = 0;
        bool operator==(const Single&) const = default;
    };
    struct Multi {
        std::string filename;
        bool operator==(const Multi&) const = default;
    };
    using DefinitionType = std::variant<Single, Multi>;

    DefinitionType type;

    static KeyDefinition single(double startMs, double durationMs) {
        return {Single{startMs, durationMs}};
    }
    static KeyDefinition multi(std::string filename) { return {Multi{std::move(filename)}}; }

    const Single* asSingle() const { return std::get_if<Single>(&type); }
    const Multi* asMulti() const { return std::get_if<Multi>(&type); }

    // Throws DecodingError when the value is none of null, a text, or an array of at
    // least two numbers.
    static KeyDefinition fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;

    bool operator==(const KeyDefinition&) const = default;
};

} // namespace tavik
