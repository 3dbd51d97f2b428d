// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SwitchModel.h"

#include <string>
#include <string_view>

namespace tavik::packgen {

// The size class of the key with that pack key identifier.
KeyKind keyKindFor(std::string_view identifier);

// The sound a key shares with similar keys in a per-file pack, as a file name stem:
// "space", "enter", "backspace" and "shift" for the stabilised keys (the long keypad keys
// share Enter's and Backspace's), "wide-N" and "regular-N" for the others.
std::string sharedVoiceFor(std::string_view identifier);

} // namespace tavik::packgen
