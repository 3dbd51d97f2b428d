// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/AppAppearance.h"

#include <algorithm>

namespace tavik {

std::string_view rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return "System";
    case AppAppearance::light:
        return "Light";
    case AppAppearance::dark:
        return "Dark";
    }
    return {};
}

QString displayName(AppAppearance appearance,
                    const std::function<QString(const QString&)>& localizedString) {
    switch (appearance) {
    case AppAppearance::system:
        return localizedString("theme_system");
    case AppAppearance::light:
        return localizedString("theme_light");
    case AppAppearance::dark:
        return localizedString("theme_dark");
    }
    return {};
}

std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view raw) {
    const auto it =
        std::find_if(allAppAppearances.begin(), allAppAppearances.end(),
                     [raw](AppAppearance appearance) { return rawValue(appearance) == raw; });
    if (it == allAppAppearances.end())
        return std::nullopt;
    return *it;
}

} // namespace tavik
