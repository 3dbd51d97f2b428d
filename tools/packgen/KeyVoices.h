// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SwitchModel.h"

#include <string_view>

namespace tavik::packgen {

// The size class of the key with that pack key identifier; Regular for unknown ones.
KeyKind keyKindFor(std::string_view identifier);

// Where the key with that pack key identifier sits on a full-size board (main block,
// navigation cluster, keypad); the middle of the board for unknown ones.
KeyPlace keyPlaceFor(std::string_view identifier);

} // namespace tavik::packgen
