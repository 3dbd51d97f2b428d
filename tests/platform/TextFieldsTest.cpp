// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextFields.h"

#include <gmock/gmock.h>

namespace tavik {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(TextFieldsTest, KeepsEmptyFieldsAndNoneForAnEmptyText) {
    EXPECT_THAT(textFields("a b", ' '), ElementsAre("a", "b"));
    EXPECT_THAT(textFields("/a::b/", ':'), ElementsAre("/a", "", "b/"));
    EXPECT_THAT(textFields("line\n", '\n'), ElementsAre("line", ""));
    EXPECT_THAT(textFields(":", ':'), ElementsAre("", ""));
    EXPECT_THAT(textFields("plain", ' '), ElementsAre("plain"));
    EXPECT_THAT(textFields("", ' '), IsEmpty());
}

} // namespace
} // namespace tavik
