// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tavik {

// A file name from a pack in Unicode's composed form (NFC), so that names written on
// systems that store them decomposed (an archive made on macOS spells "é" as "e" and a
// combining accent) match the same names typed in config.json. A name that is not valid
// UTF-8 is returned as it is.
std::string composedName(const std::string& name);

bool isValidUtf8(const std::string& text);

} // namespace tavik
