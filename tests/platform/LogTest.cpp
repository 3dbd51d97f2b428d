// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

TEST(LogTextTest, EscapesControlCharactersAndCutsLongText) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"NovelKeys-cream", "NovelKeys-cream"},
        {"a\n✅ forged", "a\\n✅ forged"},
        {std::string("tab\tcr\rnul\0del\x7f", 15), "tab\\x09cr\\x0dnul\\x00del\\x7f"},
        {std::string(300, 'x'), std::string(200, 'x') + "…"},
        // The cut never splits a character: "é" is two bytes, the 200th byte is its first.
        {std::string(199, 'x') + "é", std::string(199, 'x') + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logText(c.text), c.shown) << c.text;
    // Error texts get a longer bound of their own.
    EXPECT_EQ(logText(std::string(300, 'x'), kMaxLogErrorBytes), std::string(300, 'x'));
    EXPECT_EQ(logText(std::string(1200, 'x'), kMaxLogErrorBytes), std::string(1000, 'x') + "…");
}

} // namespace
} // namespace tavik
