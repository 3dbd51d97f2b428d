// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/AppAppearance.h"

namespace tavik {

// Switches the whole application between light, dark and the desktop's own look.
// Light and dark use the Fusion style with a fixed palette, so they look the same on
// every desktop; system brings back the style and palette the platform chose at start.
class ApplicationAppearance {
public:
    // Applies at once to every window, open or opened later. Main thread, and only while
    // a QApplication exists.
    static void apply(AppAppearance appearance);
};

} // namespace tavik
