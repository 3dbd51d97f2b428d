// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace tavik {

// Light, dark, or whatever the desktop uses.
enum class AppAppearance { system, light, dark };

inline constexpr std::array allAppAppearances{AppAppearance::system, AppAppearance::light,
                                              AppAppearance::dark};

// "System", "Light" or "Dark": what the preferences keep under "appAppearance".
std::string_view rawValue(AppAppearance appearance);
class LanguageManager;

// The translated name, looked up in the active string table each time it is asked for.
QString displayName(AppAppearance appearance);
QString displayName(AppAppearance appearance, const LanguageManager& languages);
// Exact, case-sensitive match of a raw value.
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view raw);

} // namespace tavik
