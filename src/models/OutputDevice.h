// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tavik {

// The output-device choice that follows the desktop's default device; any other choice
// is a device number in decimal.
inline constexpr const char* kSystemDefaultOutputDevice = "System Default";

} // namespace tavik
