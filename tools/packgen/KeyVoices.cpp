// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyVoices.h"

#include <algorithm>
#include <array>

namespace tavik::packgen {
namespace {

struct NamedKey {
    std::string_view identifier;
    KeyKind kind;
    std::string_view voice; // empty: one of the numbered voices of its kind
};

constexpr std::array<NamedKey, 17> kLargeKeys = {{
    {"57", KeyKind::Space, "space"},
    {"28", KeyKind::Stabilised, "enter"},
    {"3612", KeyKind::Stabilised, "enter"}, // keypad Enter
    {"78", KeyKind::Stabilised, "enter"},   // keypad +, as tall as keypad Enter
    {"14", KeyKind::Stabilised, "backspace"},
    {"61010", KeyKind::Stabilised, "backspace"}, // keypad 0, as wide as Backspace
    {"42", KeyKind::Stabilised, "shift"},
    {"54", KeyKind::Stabilised, "shift"},
    {"15", KeyKind::Wide, ""},   // Tab
    {"58", KeyKind::Wide, ""},   // Caps Lock
    {"43", KeyKind::Wide, ""},   // backslash
    {"29", KeyKind::Wide, ""},   // left Control
    {"3613", KeyKind::Wide, ""}, // right Control
    {"56", KeyKind::Wide, ""},   // left Option
    {"3640", KeyKind::Wide, ""}, // right Option
    {"3675", KeyKind::Wide, ""}, // left Command
    {"3676", KeyKind::Wide, ""}, // right Command
}};

constexpr std::uint64_t kRegularVoices = 6;
constexpr std::uint64_t kWideVoices = 2;

const NamedKey* findLargeKey(std::string_view identifier) {
    const auto it = std::find_if(kLargeKeys.begin(), kLargeKeys.end(),
                                 [&](const NamedKey& key) { return key.identifier == identifier; });
    return it == kLargeKeys.end() ? nullptr : &*it;
}

} // namespace

KeyKind keyKindFor(std::string_view identifier) {
    const NamedKey* key = findLargeKey(identifier);
    return key ? key->kind : KeyKind::Regular;
}

std::string sharedVoiceFor(std::string_view identifier) {
    const NamedKey* key = findLargeKey(identifier);
    if (key && !key->voice.empty())
        return std::string(key->voice);
    const bool wide = key != nullptr;
    const std::uint64_t variant = stableHash(identifier) % (wide ? kWideVoices : kRegularVoices);
    return (wide ? "wide-" : "regular-") + std::to_string(variant + 1);
}

} // namespace tavik::packgen
