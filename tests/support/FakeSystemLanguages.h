// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SystemLanguages.h"

namespace tavik::test {

// Preferred languages that a test sets.
class FakeSystemLanguages final : public SystemLanguages {
public:
    std::vector<std::string> preferredLanguages() const override { return languages; }
    std::vector<std::string> languages;
};

} // namespace tavik::test
