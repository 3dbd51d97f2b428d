// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

namespace tavik {

// The fields of `text` between each `separator`, empty ones included; none for an empty
// text. It stands in for std::views::split, which clang 14 cannot compile with libstdc++ 12.
std::vector<std::string_view> textFields(std::string_view text, char separator);

} // namespace tavik
