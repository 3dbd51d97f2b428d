// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace tavik {

// The user's preferred interface languages, most preferred first, as language tags whose
// subtags are joined by hyphens ("fr-CA", "zh-Hant-TW"). Tests replace it with a fixed list.
class SystemLanguages {
public:
    virtual ~SystemLanguages() = default;
    virtual std::vector<std::string> preferredLanguages() const = 0;

    // The desktop's list, from the locale environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    static const SystemLanguages& fromLocale();
};

} // namespace tavik
