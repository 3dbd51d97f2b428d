// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SwitchModel.h"

#include <string>
#include <string_view>

namespace tavik::packgen {

// The size class of the key with that pack key identifier; Regular for unknown ones.
KeyKind keyKindFor(std::string_view identifier);

// Where the key with that pack key identifier sits on a full-size board (main block,
// navigation cluster, keypad); the middle of the board for unknown ones.
KeyPlace keyPlaceFor(std::string_view identifier);

// The sound a key shares with similar keys near it in a per-file pack.
struct KeyVoice {
    std::string name; // a file name stem
    KeyKind kind;
    KeyPlace place; // where the shared sound is heard from
};

// The stabilised keys each have their own voice ("space", "enter", "backspace",
// "shift-left", "shift-right", "keypad-enter" shared by the two tall keypad keys,
// "keypad-zero"); the other modifiers share "wide-left" or "wide-right"; the other keys
// share "regular-Z-V", variant V of zone Z, the zones running from left to right.
KeyVoice sharedVoiceFor(std::string_view identifier);

} // namespace tavik::packgen
