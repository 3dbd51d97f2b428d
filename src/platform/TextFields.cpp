// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextFields.h"

namespace tavik {

std::vector<std::string_view> textFields(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    if (text.empty())
        return fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace tavik
