// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace tavik {

// The small one-colour pictures of the settings window, named by the symbol they stand
// for ("waveform", "globe", "speaker.wave.2"). Each comes from the desktop's icon theme
// when the theme has its freedesktop equivalent, otherwise from a drawing of our own, and
// is tinted in one colour so that it reads on the dark sidebar and on the forms alike.
class SettingsIcons {
public:
    // `size` is in device-independent pixels. An unknown symbol gives an empty pixmap.
    static QPixmap pixmap(std::string_view symbol, int size, const QColor& color);

    // The freedesktop icon name that stands in for `symbol`; empty for an unknown one.
    static std::string_view themeName(std::string_view symbol);

    // The bundled application icon, `size` pixels square with corners rounded by
    // `cornerRadius`; null when the resource is missing.
    static QPixmap appIcon(int size, double cornerRadius);

    // The drawing used when the theme has no icon; null for an unknown symbol.
    static QPixmap drawnFallback(std::string_view symbol, int size);
};

} // namespace tavik
