// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackRenderer.h"

#include <gtest/gtest.h>

namespace tavik::packgen {
namespace {

TEST(PackRendererTest, PackIdsAreLowerCaseWords) {
    EXPECT_EQ(packIdFor("Gateron Black Ink - Revolt"), "gateron-black-ink-revolt");
    EXPECT_EQ(packIdFor("CherryMX-blue-pbt"), "cherrymx-blue-pbt");
    EXPECT_EQ(packIdFor(" -Odd--Name- "), "odd-name");
}

} // namespace
} // namespace tavik::packgen
