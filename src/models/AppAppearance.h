// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace tavik {

// Light, dark, or whatever the desktop uses.
enum class AppAppearance { system, light, dark };

inline constexpr std::array allAppAppearances{AppAppearance::system, AppAppearance::light,
                                              AppAppearance::dark};

// "System", "Light" or "Dark": what the preferences keep under "appAppearance".
std::string_view rawValue(AppAppearance appearance);

// The translated name: `localizedString` looks a string-table key up in the active
// language each time it is asked.
QString displayName(AppAppearance appearance,
                    const std::function<QString(const QString&)>& localizedString);
// Exact, case-sensitive match of a raw value.
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view raw);

} // namespace tavik
