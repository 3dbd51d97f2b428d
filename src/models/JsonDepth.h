// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace tavik {

// How deeply a JSON text nests arrays and objects, measured without parsing it: a
// document nested thousands deep costs the parser and every later dump time and memory
// out of all proportion to its size, so callers refuse it before parsing.
class JsonDepth {
public:
    // True when no bracket inside `text` is more than `maxDepth` levels deep. Brackets
    // inside strings do not count; the text need not be valid JSON.
    static bool within(std::string_view text, std::size_t maxDepth);
};

} // namespace tavik
