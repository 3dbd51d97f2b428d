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

TEST(LogNumberTest, FloatsShowAsTheDecimalTheyWereMadeFrom) {
    // The volumes and background multipliers the program logs: every slider percent and
    // 0.05. Shown as floats, they read as the same decimal as the double they came from,
    // in the same format: "0.29", not the float's exact value 0.28999999165534973.
    for (int percent = 0; percent <= 100; ++percent) {
        const double volume = percent / 100.0;
        EXPECT_EQ(logNumber(static_cast<float>(volume)), logNumber(volume)) << percent;
    }
    EXPECT_EQ(logNumber(0.05f), "0.05");
    EXPECT_EQ(logNumber(0.0f), "0.0");
    EXPECT_EQ(logNumber(1.0f), "1.0");
    EXPECT_EQ(logNumber(1e-7f), "1e-07");
}

} // namespace
} // namespace tavik
