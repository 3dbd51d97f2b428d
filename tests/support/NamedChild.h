// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <gtest/gtest.h>

namespace tavik::test {

// The descendant of `parent` of type T with object name `name`; a failure when missing.
template <typename T> T* namedChild(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no child named " << name;
    return found;
}

} // namespace tavik::test
