// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/SoundPack.h"

#include <string_view>

namespace tavik {
namespace {
struct BuiltInLabel {
    std::string_view id;
    std::string_view shortName;
    std::string_view category;
};

constexpr BuiltInLabel kBuiltInLabels[] = {
    {"CherryMX-black-pbt", "Black", "CherryMX"},
    {"CherryMX-blue-pbt", "Blue", "CherryMX"},
    {"CherryMX-brown-pbt", "Brown", "CherryMX"},
    {"CherryMX-red-pbt", "Red", "CherryMX"},
    {"Everglide-crystal-purple", "Crystal Purple", "Everglide"},
    {"Everglide-oreo", "Oreo", "Everglide"},
    {"Gateron Black Ink - Revolt", "Blacks", "Gateron"},
    {"Gateron Browns - Revolt", "Browns", "Gateron"},
    {"Gateron Reds - Revolt", "Red", "Gateron"},
    {"Banana Split lubed", "Lubed", "Banana Split"},
    {"Banana Split stock", "Stock", "Banana Split"},
    {"NovelKeys-cream", "Cream", "NovelKeys"},
    {"Razer Blackwidow Elite", "Blackwidow Elite", "Others"},
    {"Apex-Pro-TKL", "Apex Pro", "Others"},
    {"Buckling-spring", "Buckling Spring", "Others"},
    {"Electro-capacitive", "Electro-Capacitive", "Others"},
    {"Alps-clicky", "Alps Clicky", "Others"},
};

const BuiltInLabel* findLabel(const std::string& id) {
    for (const auto& label : kBuiltInLabels) {
        if (label.id == id)
            return &label;
    }
    return nullptr;
}
} // namespace

std::string SoundPack::shortDisplayName() const {
    const auto* label = findLabel(filesystemID);
    return label ? std::string(label->shortName) : config.name;
}

std::string SoundPack::category() const {
    const auto* label = findLabel(filesystemID);
    return label ? std::string(label->category) : "Others";
}

} // namespace tavik
